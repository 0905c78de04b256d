/*
 * Holds the remembered settings as strings in one process-wide store, backed by an INI file. A
 * Use... call picks the file and loads it whole; readers and setters then touch only memory, and a
 * setter also logs its change. SyncSettings reads the file afresh, lays the logged changes over it
 * and writes the result, so call it after setting values or they last only for this run. The
 * window and dialog functions are built on those string values, and without a store reads give
 * fallbacks and setters do nothing.
 */
#include "platform/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>
#include <QWidget>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>

#include "platform/checked_file.h"
#include "platform/internal.h"
#include "platform/settings_text.h"

namespace platform {
namespace {

const char* const kWindowKey = "window/geometry";
const char* const kLastDialogKey = "dialogs/last";

// What is remembered, and what changed since the file was last written.
struct Store {
    std::string path;
    // What readers see: the file's values with this run's unsaved changes already applied.
    SettingsValues values;
    std::map<std::string, std::optional<std::string>> changes; // no value: removed
};

// Null: nothing is remembered.
std::unique_ptr<Store>& store() {
    // Built on first use and null at that point, so until a file is chosen every store() test
    // takes the nothing-remembered way.
    static std::unique_ptr<Store> file;
    return file;
}

std::string cannotUse(const std::string& path, const std::string& why) {
    return path + " cannot be read or written" + (why.empty() ? "" : " (" + why + ")");
}

std::string noSettingsFile(const std::string& path, const std::string& why) {
    return path + " is no settings file (" + why + ")";
}

// The values in the file; a file that is not there yet holds none. A file that is no
// settings file (or not wholly one) is never written over, so the reading must be complete.
bool readFile(const std::string& path, SettingsValues* values, std::string* error) {
    values->clear();
    struct stat st {};
    // Only a missing file or a missing or non-folder parent counts as empty. On other stat errors
    // the read below goes ahead and supplies the reason.
    if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return true;
    std::string text;
    std::string why;
    // The wording hangs on how the reason begins: a text starting with "it is larger" is reported
    // as no settings file, anything else as a file that cannot be used.
    if (!ReadWholeFile(path, kMaxSettingsBytes, &text, &why)) {
        *error =
            why.rfind("it is larger", 0) == 0 ? noSettingsFile(path, why) : cannotUse(path, why);
        return false;
    }
    if (!ParseSettingsText(text, values, &why)) {
        *error = noSettingsFile(path, why);
        return false;
    }
    return true;
}

bool useFile(const std::string& path, std::string* error) {
    // The old store goes first, so after a failed load nothing is remembered, and changes not yet
    // synced to the earlier file are dropped.
    UseNoSettings();
    auto file = std::make_unique<Store>();
    file->path = path;
    std::string why;
    if (!readFile(path, &file->values, &why)) {
        if (error) *error = why;
        return false;
    }
    store() = std::move(file);
    return true;
}

// "dialogs/KORVANT-Series-Parameter-File": one readable key per dialog title.
std::string dialogKey(const std::string& title) {
    std::string name;
    for (char c : title) {
        // Each run of other characters becomes one dash, with none at either end: "Open File..."
        // gives "dialogs/Open-File". Titles that differ only in punctuation therefore share a key.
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
    return useFile(
        QDir(dir).filePath(QStringLiteral("korvant-scope/korvant-scope.ini")).toStdString(), error);
}

bool UseSettingsFile(const std::string& path, std::string* error) {
    return useFile(path, error);
}

void UseNoSettings() {
    store().reset();
}

std::string SettingsFile() {
    return store() ? store()->path : std::string();
}

std::string SettingValue(const std::string& key, const std::string& fallback) {
    if (!store()) return fallback;
    const auto it = store()->values.find(key);
    return it == store()->values.end() ? fallback : it->second;
}

int SettingValue(const std::string& key, int fallback) {
    bool ok = false;
    // A missing key reads as an empty string, which toInt refuses like any other text or a number
    // too big for int, so one test covers all of them.
    const int v = QString::fromStdString(SettingValue(key, std::string())).trimmed().toInt(&ok);
    return ok ? v : fallback;
}

void SetSettingValue(const std::string& key, const std::string& value) {
    if (!store() || key.empty()) return;
    // Written twice on purpose: values serves reads at once, changes tells SyncSettings what to
    // lay over the file.
    store()->values[key] = value;
    store()->changes[key] = value;
}

void SetSettingValue(const std::string& key, int value) {
    SetSettingValue(key, std::to_string(value));
}

void RemoveSetting(const std::string& key) {
    if (!store()) return;
    store()->values.erase(key);
    // The empty entry must be logged even if the key was not in values, as another run may have
    // put it in the file since.
    store()->changes[key] = std::nullopt;
}

bool SyncSettings(std::string* error) {
    Store* file = store().get();
    if (!file || file->changes.empty()) return true;
    // Read again: what another run wrote meanwhile stays, and a file that has become
    // something else is left alone.
    SettingsValues before;
    std::string why;
    // Returning here keeps the logged changes, so a later call can try them again.
    if (!readFile(file->path, &before, &why)) {
        if (error) *error = why;
        return false;
    }
    SettingsValues after = before;
    // Only keys this run touched are replaced. If the file now holds a=1 and b=2 and this run set
    // b=3, the result is a=1 and b=3.
    for (const auto& [key, value] : file->changes) {
        if (value)
            after[key] = *value;
        else
            after.erase(key);
    }
    file->changes.clear();
    file->values = after;
    // Nothing differs from what is on disk, so the file is not rewritten.
    if (after == before) return true;
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(file->path).parent_path();
    // The error code keeps this from throwing. It is not looked at, because the write below
    // reports its own failure.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (!ReplaceFileContent(file->path, FormatSettingsText(after), &why)) {
        if (error) *error = cannotUse(file->path, why);
        return false;
    }
    return true;
}

void RememberWindowPlace(int panel) {
    const QWidget* w = panelWidget(panel);
    if (!w || !w->isWindow()) return;
    // pos() counts the window frame and size() does not, which matches move() and resize() in
    // RestoreWindowPlace. Mixing in geometry() would shift the window by its frame on each run.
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
    const QStringList fields =
        QString::fromStdString(SettingValue(kWindowKey, std::string())).split(QLatin1Char(','));
    // With nothing remembered the split gives a single empty field, so this also covers the first
    // run.
    if (fields.size() != 4) return;
    int v[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = fields[i].trimmed().toInt(&ok);
        // All four numbers must parse before the window is touched, so a damaged entry never moves
        // it halfway.
        if (!ok) return;
    }
    // The title bar must land on a screen that is there now, or the window is out of reach.
    if (!QGuiApplication::screenAt(QPoint(v[0] + 40, v[1] + 10))) return;
    w->move(v[0], v[1]);
    // Equal minimum and maximum mark a fixed-size window. Otherwise the size is fitted to the
    // limits: 200x500 with a minimum of 400x300 becomes 400x500.
    if (w->minimumSize() != w->maximumSize() && v[2] > 0 && v[3] > 0)
        w->resize(QSize(v[2], v[3]).expandedTo(w->minimumSize()).boundedTo(w->maximumSize()));
}

std::string RememberedDialogFolder(const std::string& title, const std::string& fallback) {
    // The title's own key comes before the shared one. A key that is not set reads as empty, which
    // isFolder turns down.
    for (const std::string& key : {dialogKey(title), std::string(kLastDialogKey)}) {
        const std::string folder = SettingValue(key, std::string());
        if (isFolder(folder)) return folder;
    }
    return fallback;
}

void RememberDialogFolder(const std::string& title, const std::string& folder) {
    // A path that is no folder leaves the earlier memory as it was.
    if (!isFolder(folder)) return;
    SetSettingValue(dialogKey(title), folder);
    SetSettingValue(kLastDialogKey, folder);
}

std::vector<ComPortEntry> PortRememberedFirst(std::vector<ComPortEntry> ports,
                                              const std::string& device) {
    if (device.empty()) return ports;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].device != device) continue;
        // Taken out and put back in front, so the others keep their order: A, B, C with device C
        // becomes C, A, B. Only the first match moves.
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
    // Follows symbolic links, so a link elsewhere that leads into /dev/pts counts too. A device
    // that does not exist gives an error and the answer false.
    const std::filesystem::path real = std::filesystem::canonical(device, ec);
    return !ec && isPts(real.string());
}

} // namespace platform
