#include "DesktopEntries.h"

#include <glib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace vintrel::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGroup = "Desktop Entry";
constexpr std::string_view kSuffix = ".desktop";
constexpr std::uintmax_t kMaxFileSize = 1 << 20;  // real entries are a few KiB

struct GFree {
    void operator()(gchar* p) const { g_free(p); }
    void operator()(GKeyFile* p) const { g_key_file_free(p); }
};

// A string value of the group, unescaped; nothing when it is missing or not
// UTF-8. The raw value is unescaped here rather than by g_key_file_get_string:
// GLib 2.84 refuses a whole value for an escape it does not know (a stray
// "\q"), where 2.74 kept it as written, as this does.
std::optional<std::string> stringValue(GKeyFile* file, const std::string& key) {
    const std::unique_ptr<gchar, GFree> raw(
        g_key_file_get_value(file, kGroup, key.c_str(), nullptr));
    if (!raw || !g_utf8_validate(raw.get(), -1, nullptr)) return std::nullopt;
    std::string value;
    for (const char* p = raw.get(); *p; ++p) {
        if (*p != '\\' || !p[1]) {
            value += *p;
            continue;
        }
        switch (*++p) {
            case 's':
                value += ' ';
                break;
            case 'n':
                value += '\n';
                break;
            case 't':
                value += '\t';
                break;
            case 'r':
                value += '\r';
                break;
            case '\\':
                value += '\\';
                break;
            default:
                value += '\\';
                value += *p;
        }
    }
    return value;
}

// `locales` as from localeCandidates(). GLib's own lookup by locale tries
// "sr@latin" before "sr_RS" and keys with an encoding, so the keys are tried
// here in the desktop-entry order.
DesktopEntry parse(std::string_view text, const std::vector<std::string>& locales) {
    // Keep every translation: the locale is ours to pick, not the environment's.
    const std::unique_ptr<GKeyFile, GFree> file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(),
                                   G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))
        return {};

    DesktopEntry entry;
    for (const std::string& locale : locales) {
        if ((entry.name = stringValue(file.get(), "Name[" + locale + "]"))) break;
    }
    if (!entry.name) entry.name = stringValue(file.get(), "Name");
    entry.icon = stringValue(file.get(), "Icon").value_or("");
    entry.startupWMClass = stringValue(file.get(), "StartupWMClass").value_or("");
    entry.type = stringValue(file.get(), "Type").value_or("");
    entry.hidden = g_key_file_get_boolean(file.get(), kGroup, "Hidden", nullptr);
    return entry;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; });
    return out;
}

std::optional<std::string> readSmallFile(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > kMaxFileSize) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// Desktop files below `appsDir`, as paths relative to it, in a stable order.
// Last change of a folder, or the epoch when it cannot be read.
fs::file_time_type changedAt(const fs::path& folder) {
    std::error_code ec;
    const fs::file_time_type time = fs::last_write_time(folder, ec);
    return ec ? fs::file_time_type::min() : time;
}

// The desktop files below `appsDir`; every folder visited goes to `folders`
// with its last change, so a later look can tell whether anything was added.
std::vector<fs::path> desktopFilesBelow(const fs::path& appsDir, DesktopEntries::Folders& folders) {
    std::vector<fs::path> files;
    folders.emplace_back(appsDir, changedAt(appsDir));
    std::error_code ec;
    fs::recursive_directory_iterator it(appsDir,
                                        fs::directory_options::follow_directory_symlink |
                                            fs::directory_options::skip_permission_denied,
                                        ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it.depth() > 8) {
            it.disable_recursion_pending();  // guards against symlink loops
            continue;
        }
        const fs::path& path = it->path();
        if (it->is_directory(ec)) folders.emplace_back(path, changedAt(path));
        if (path.extension() == kSuffix && it->is_regular_file(ec))
            files.push_back(path.lexically_relative(appsDir));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// "kde/okular.desktop" -> "kde-okular".
std::string fileId(const fs::path& relative) {
    std::string id = relative.generic_string();
    id.resize(id.size() - kSuffix.size());
    std::replace(id.begin(), id.end(), '/', '-');
    return id;
}

}  // namespace

std::vector<std::string> localeCandidates(std::string_view locale) {
    // lang_COUNTRY.ENCODING@MODIFIER; the encoding plays no part in matching.
    std::string_view modifier;
    if (const size_t at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at);  // with the '@'
        locale = locale.substr(0, at);
    }
    if (const size_t dot = locale.find('.'); dot != std::string_view::npos)
        locale = locale.substr(0, dot);
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};

    const std::string_view lang = locale.substr(0, locale.find('_'));
    const bool hasCountry = lang.size() != locale.size();

    std::vector<std::string> keys;
    if (hasCountry && !modifier.empty())
        keys.push_back(std::string(locale) + std::string(modifier));
    if (hasCountry) keys.emplace_back(locale);
    if (!modifier.empty()) keys.push_back(std::string(lang) + std::string(modifier));
    keys.emplace_back(lang);
    return keys;
}

DesktopEntry parseDesktopEntry(std::string_view text, std::string_view locale) {
    return parse(text, localeCandidates(locale));
}

DesktopEntries::DesktopEntries(std::vector<fs::path> dataDirs, std::string locale, Now now)
    : dataDirs_(std::move(dataDirs)), locale_(std::move(locale)), now_(std::move(now)) {}

const DesktopEntry* DesktopEntries::byId(std::string_view id) {
    return find(byId_, id);
}

const DesktopEntry* DesktopEntries::byIdIgnoringCase(std::string_view id) {
    return find(byLowerId_, asciiLower(id));
}

const DesktopEntry* DesktopEntries::byStartupWMClass(std::string_view wmClass) {
    return find(byWMClass_, wmClass);
}

const DesktopEntry* DesktopEntries::find(const std::map<std::string, size_t, std::less<>>& map,
                                         std::string_view key) {
    ensureBuilt();
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &entries_[it->second];
}

bool DesktopEntries::rebuildAfterMiss() {
    if (built_ && now_() - builtAt_ < kRebuildInterval) return false;
    if (built_ && !foldersChanged()) {
        // Installing an application adds a file, which changes its folder; a
        // few stats spare reading every entry again.
        builtAt_ = now_();
        return false;
    }
    build();
    return true;
}

bool DesktopEntries::foldersChanged() const {
    for (const auto& [folder, time] : folders_) {
        if (changedAt(folder) != time) return true;
    }
    return false;
}

void DesktopEntries::ensureBuilt() {
    if (!built_) build();
}

void DesktopEntries::build() {
    built_ = true;
    builtAt_ = now_();
    entries_.clear();
    byId_.clear();
    byLowerId_.clear();
    byWMClass_.clear();
    folders_.clear();

    const std::vector<std::string> locales = localeCandidates(locale_);
    std::set<std::string> seen;  // IDs taken by an earlier folder, hidden ones included
    for (const fs::path& dataDir : dataDirs_) {
        const fs::path appsDir = dataDir / "applications";
        for (const fs::path& relative : desktopFilesBelow(appsDir, folders_)) {
            std::string id = fileId(relative);
            if (!seen.insert(id).second) continue;
            const std::optional<std::string> text = readSmallFile(appsDir / relative);
            if (!text) continue;
            DesktopEntry entry = parse(*text, locales);
            if (entry.hidden || (!entry.type.empty() && entry.type != "Application")) continue;
            entry.id = std::move(id);
            entries_.push_back(std::move(entry));
        }
    }

    // First come, first served: the folder order above is the priority order.
    for (size_t i = 0; i < entries_.size(); ++i) {
        const DesktopEntry& entry = entries_[i];
        byId_.emplace(entry.id, i);
        byLowerId_.emplace(asciiLower(entry.id), i);
        if (!entry.startupWMClass.empty()) byWMClass_.emplace(entry.startupWMClass, i);
    }
}

}  // namespace vintrel::platform
