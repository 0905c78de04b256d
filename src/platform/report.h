// A document of headings, paragraphs, tables and graphs, written as PDF or HTML in one step:
// the old file stays until the new one is complete on the disk. Plain C++.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct ReportTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> marked; // rows to show marked (a difference); may be shorter than rows
};

struct ReportBlock {
    enum class Kind { Heading, Paragraph, Table, Graph };
    Kind kind = Kind::Paragraph;
    std::string text; // the heading, the paragraph, or the graph's caption
    ReportTable table;
    int panel = 0; // a graph: the graph control whose plots are drawn, as it holds them now
    int control = 0;
};

struct Report {
    std::string title;
    std::vector<ReportBlock> blocks;
};

// HTML for a path ending in .html or .htm, PDF otherwise. False with the reason; the file is
// then as it was.
bool WriteReport(const std::string& path, const Report& report, std::string* error);

// What `report FILE` in a scripted session and the menu's report entry call.
using ReportWriter = std::function<bool(const std::string& path, std::string* error)>;
void SetReportWriter(ReportWriter writer);
bool ReportWriterSet();
bool CallReportWriter(const std::string& path, std::string* error);
// The main window's menu gets an entry "Commissioning report…" that calls this (set before
// the menu is installed).
void SetReportMenuAction(std::function<void()> action);
const std::function<void()>& ReportMenuAction();

} // namespace platform
