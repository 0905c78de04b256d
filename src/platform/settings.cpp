/*
 * Keeps remembered values in one QSettings INI file held by a single static pointer that the
 * functions here share. While that pointer is null, reads give their fallback and writes do
 * nothing, so callers need no check of their own. Choosing a file comes first; a failed choice
 * leaves the pointer null. The window and dialog helpers are built on the plain value functions
 * and check what they read against the present screens and folders before using it.
 */
#include "platform/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <memory>

#include "platform/internal.h"

namespace platform {
namespace {

const char* const kWindowKey = "window/geometry";
const char* const kLastDialogKey = "dialogs/last";

// Null: nothing is remembered.
std::unique_ptr<QSettings>& store() {
    // Created on the first call, so it does not depend on the initialisation order of other
    // statics.
    static std::unique_ptr<QSettings> file;
    return file;
}

QString describe(QSettings::Status status, const QString& path) {
    switch (status) {
    case QSettings::AccessError:
        return QStringLiteral("%1 cannot be read or written").arg(path);
    case QSettings::FormatError:
        return QStringLiteral("%1 is no settings file").arg(path);
    default:
        return QString();
    }
}

bool useFile(const QString& path, std::string* error) {
    // The previous store goes first, so every failure below ends with nothing remembered rather
    // than with the old file still in use.
    UseNoSettings();
    auto file = std::make_unique<QSettings>(path, QSettings::IniFormat);
    const QFileInfo info(path);
    QSettings::Status status = file->status();
    // A directory reads as an empty file to QSettings until the first write fails.
    if (status == QSettings::NoError && info.exists() && !info.isFile())
        status = QSettings::AccessError;
    if (status != QSettings::NoError) {
        // QSettings writes its own reading over a file it could not parse: leave it alone.
        if (error) *error = describe(status, path).toStdString();
        return false;
    }
    // Installed only after the checks have passed; until then the object is local and no value has
    // been set in it.
    store() = std::move(file);
    return true;
}

// "dialogs/KORVANT-Series-Parameter-File": one readable key per dialog title.
std::string dialogKey(const std::string& title) {
    // Each run of other characters becomes one dash, and none is kept at either end: "Load: File
    // (1)" gives "dialogs/Load-File-1". Bytes outside ASCII count as separators, so a title made
    // only of them ends up as "untitled".
    std::string name;
    for (char c : title) {
        const bool keep =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (keep)
            name += c;
        else if (!name.empty() && name.back() != '-')
            name += '-';
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    return "dialogs/" + (name.empty() ? std::string("untitled") : name);
}

bool isFolder(const std::string& path) {
    return !path.empty() && QFileInfo(QString::fromStdString(path)).isDir();
}

} // namespace

bool UseUserSettings(std::string* error) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (dir.isEmpty()) {
        UseNoSettings();
        if (error) *error = "no configuration folder";
        return false;
    }
    return useFile(QDir(dir).filePath(QStringLiteral("korvant-scope/korvant-scope.ini")), error);
}

bool UseSettingsFile(const std::string& path, std::string* error) {
    return useFile(QString::fromStdString(path), error);
}

void UseNoSettings() {
    // Destroying the QSettings object also writes out changes not yet synced.
    store().reset();
}

std::string SettingsFile() {
    return store() ? store()->fileName().toStdString() : std::string();
}

std::string SettingValue(const std::string& key, const std::string& fallback) {
    if (!store()) return fallback;
    // An invalid variant means the key is missing; a stored empty text is valid and is returned as
    // it is.
    const QVariant v = store()->value(QString::fromStdString(key));
    if (!v.isValid()) return fallback;
    // An unquoted text with commas in it reads back as a list.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(',')).toStdString();
    return v.toString().toStdString();
}

int SettingValue(const std::string& key, int fallback) {
    bool ok = false;
    // The empty fallback does not parse as a number, so a missing key and a malformed value take
    // the same way out: " 12 " gives 12, "12.5" gives the caller's fallback.
    const int v = QString::fromStdString(SettingValue(key, std::string())).trimmed().toInt(&ok);
    return ok ? v : fallback;
}

void SetSettingValue(const std::string& key, const std::string& value) {
    if (store()) store()->setValue(QString::fromStdString(key), QString::fromStdString(value));
}

void SetSettingValue(const std::string& key, int value) {
    SetSettingValue(key, std::to_string(value));
}

void RemoveSetting(const std::string& key) {
    if (store()) store()->remove(QString::fromStdString(key));
}

bool SyncSettings(std::string* error) {
    QSettings* file = store().get();
    // With no store there is nothing to write, which counts as success.
    if (!file) return true;
    file->sync();
    if (file->status() == QSettings::NoError) return true;
    if (error) *error = describe(file->status(), file->fileName()).toStdString();
    return false;
}

void RememberWindowPlace(int panel) {
    const QWidget* w = panelWidget(panel);
    // A child panel's position is relative to its parent, so only top-level windows are kept.
    if (!w || !w->isWindow()) return;
    // pos() includes the window frame and size() does not, matching what move() and resize() take
    // on restoring.
    const QRect g(w->pos(), w->size());
    SetSettingValue(kWindowKey, QStringLiteral("%1,%2,%3,%4")
                                    .arg(g.x())
                                    .arg(g.y())
                                    .arg(g.width())
                                    .arg(g.height())
                                    .toStdString());
}

void RestoreWindowPlace(int panel) {
    QWidget* w = panelWidget(panel);
    if (!w || !w->isWindow()) return;
    const QStringList parts =
        QString::fromStdString(SettingValue(kWindowKey, std::string())).split(QLatin1Char(','));
    if (parts.size() != 4) return;
    // All four numbers must parse before the window is touched, so a damaged entry changes
    // nothing.
    int v[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return;
    }
    // The title bar must land on a screen that is there now, or the window is out of reach.
    if (!QGuiApplication::screenAt(QPoint(v[0] + 40, v[1] + 10))) return;
    w->move(v[0], v[1]);
    // Equal minimum and maximum mean a fixed size. Otherwise the saved size is clamped: 500x700
    // with a minimum of 640x480 becomes 640x700, if the maximum allows it.
    if (w->minimumSize() != w->maximumSize() && v[2] > 0 && v[3] > 0)
        w->resize(QSize(v[2], v[3]).expandedTo(w->minimumSize()).boundedTo(w->maximumSize()));
}

std::string RememberedDialogFolder(const std::string& title, const std::string& fallback) {
    for (const std::string& key : {dialogKey(title), std::string(kLastDialogKey)}) {
        const std::string folder = SettingValue(key, std::string());
        if (isFolder(folder)) return folder;
    }
    return fallback;
}

void RememberDialogFolder(const std::string& title, const std::string& folder) {
    // A folder that does not exist leaves both remembered entries as they were.
    if (!isFolder(folder)) return;
    SetSettingValue(dialogKey(title), folder);
    SetSettingValue(kLastDialogKey, folder);
}

std::vector<ComPortEntry> PortRememberedFirst(std::vector<ComPortEntry> ports,
                                              const std::string& device) {
    if (device.empty()) return ports;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].device != device) continue;
        // Moved out before the erase shifts the rest, which keep their order: A, B, C with C
        // remembered becomes C, A, B.
        ComPortEntry entry = std::move(ports[i]);
        ports.erase(ports.begin() + static_cast<long>(i));
        ports.insert(ports.begin(), std::move(entry));
        break;
    }
    return ports;
}

bool IsPseudoTerminal(const std::string& device) {
    const auto isPts = [](const std::string& p) { return p.rfind("/dev/pts/", 0) == 0; };
    if (isPts(device)) return true;
    std::error_code ec;
    // Resolves symbolic links, so a link to /dev/pts/3 is recognised too. The error code form does
    // not throw for a missing path, which then counts as no pseudo-terminal.
    const std::filesystem::path real = std::filesystem::canonical(device, ec);
    return !ec && isPts(real.string());
}

} // namespace platform
