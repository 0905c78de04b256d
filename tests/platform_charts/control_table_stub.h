// Stands in for the panel loader's control table: while a ControlTable lives,
// platform::ctrlWidget answers from it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <utility>

namespace chartstest {

class ControlTable {
  public:
    ControlTable();
    ~ControlTable();
    ControlTable(const ControlTable&) = delete;
    ControlTable& operator=(const ControlTable&) = delete;

    void add(int panel, int control, QWidget* widget);
    QWidget* find(int panel, int control) const;

  private:
    std::map<std::pair<int, int>, QPointer<QWidget>> controls_;
};

} // namespace chartstest
