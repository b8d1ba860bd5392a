/*
 * Turns the day files of one or more computers into a report on `out`: a table, JSON, CSV or a
 * status bar's line. runReport drives it: it parses the arguments, settles the range of days,
 * finds the computers' folders, summarises each, merges the results and hands the sum to one
 * writer. Argument parsing and the search for computers report failure through an `error` string,
 * which runReport prints and maps to an exit status. Messages go to `err`, so `out` holds nothing
 * but the report, the help or the version.
 */
#include "Report.h"

#include "Format.h"
#include "Store.h"
#include "Summary.h"
#include "SyncFolder.h"
#include "vintrel_config.h"

#include <nlohmann/json.hpp>

#include <locale.h>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <ostream>

namespace vintrel::report {

namespace {

// The "…" of a cut name counts towards these columns.
constexpr size_t kNameColumns = 40;  // names wider than this are cut in the table and tooltip
// The help text spells this number out as "top five", so the two change together.
constexpr size_t kWaybarApps = 5;

// A day as the user types it: "yyyy-MM-dd", ASCII digits, a real date.
QDate parseDay(const std::string& text) {
    // The length is checked first because the loop and the substr calls rely on fixed positions;
    // after the loop std::stoi sees nothing but digits and cannot throw. "2024-02-30" passes the
    // loop but gives an invalid QDate, so callers must test isValid().
    if (text.size() != 10) return {};
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return {};
    }
    return QDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                 std::stoi(text.substr(8, 2)));
}

// ---- text for a terminal -------------------------------------------------------

// Column widths come from the C library under a UTF-8 locale of this thread
// only, whatever the user's locale is: the names are UTF-8 in any case.
class Utf8Columns {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

  public:
    // Where the system has no C.UTF-8 locale, newlocale gives 0, the thread's locale stays as it
    // was and line() counts one column for each byte.
    Utf8Columns() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0))) {
        if (locale_) previous_ = uselocale(locale_);
    }
    // The thread must leave the locale before it is freed. uselocale acts on the calling thread,
    // so the object has to be destroyed on the thread that made it, and nested objects in reverse
    // order.
    ~Utf8Columns() {
        if (!locale_) return;
        uselocale(previous_);
        freelocale(locale_);
    }
    // A copy would free the same locale a second time.
    Utf8Columns(const Utf8Columns&) = delete;
    Utf8Columns& operator=(const Utf8Columns&) = delete;

    // `text` made fit for one line of a table: characters that do not print
    // (line breaks, other controls) become U+FFFD, and text wider than
    // `limit` columns is cut with "…". `width` is set to its columns.
    std::string line(std::string_view text, size_t limit, size_t& width) const {
        std::string out;
        width = 0;
        // Whether a cut is needed shows only further on, so the place for it is remembered in
        // advance. With a limit of 40 and 41 ASCII letters, the place is noted at 39 columns, the
        // 40th letter is still added, and the 41st triggers the cut: 39 letters and "…". Exactly
        // 40 letters stay whole.
        size_t cutBytes = std::string::npos, cutWidth = 0;  // where "…" would go
        std::mbstate_t state{};
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            wchar_t c = 0;
            size_t length = locale_ ? std::mbrtowc(&c, p, size_t(end - p), &state) : 1;
            size_t columns = 1;
            std::string_view piece(p, length);
            // mbrtowc reports an invalid sequence and one that breaks off at the end as huge
            // size_t values, so a length beyond the remaining bytes catches both. A NUL gives 0,
            // which would keep the loop on the same byte. In each case one byte is consumed and
            // the conversion state reset, so that decoding restarts cleanly at the next byte.
            if (length == 0 || length > size_t(end - p)) {  // a NUL, or broken bytes
                length = 1;
                state = {};
                piece = kReplacement;
            } else if (locale_) {
                // wcwidth gives 2 for wide characters such as Chinese ones, 0 for combining marks
                // and -1 for what does not print, which takes the one column of its replacement.
                const int w = ::wcwidth(c);
                if (w < 0) piece = kReplacement;
                columns = w < 0 ? 1 : size_t(w);
            }
            // Only the first position that would leave no column for "…" is noted. `limit` must be
            // at least 1, or the unsigned subtraction wraps round.
            if (cutBytes == std::string::npos && width + columns > limit - 1) {
                cutBytes = out.size();
                cutWidth = width;
            }
            // A wide character can make the result one column short of the limit: of 21 two-column
            // characters under a limit of 40, 19 remain (38 columns), and "…" makes 39. That is
            // why the real width is handed back and not assumed to equal the limit.
            if (width + columns > limit) {
                out.resize(cutBytes);
                width = cutWidth + 1;
                return out + "\xE2\x80\xA6";
            }
            out += piece;
            width += columns;
            p += length;
        }
        return out;
    }

    // Measures through line() so that replaced characters count as they would be printed; with
    // SIZE_MAX as the limit nothing is cut.
    size_t width(std::string_view text) const {
        size_t columns = 0;
        line(text, SIZE_MAX, columns);
        return columns;
    }

  private:
    // Null when the locale could not be made; line() and the destructor both test it.
    locale_t locale_;
    // The locale the thread used before, put back by the destructor.
    locale_t previous_ = locale_t(0);
};

// `width` is the text's width in columns, passed in because its size in bytes differs: "日历" has 6
// bytes but 4 columns, so a target of 10 adds 6 spaces. Text already as wide as the target gets
// none, and the test keeps the unsigned difference from wrapping.
std::string padded(const std::string& text, size_t width, size_t target) {
    return text + std::string(target > width ? target - width : 0, ' ');
}

// A total of zero has no shares, hence "-" instead of a division by zero. Each share is rounded by
// itself, so a column need not add up to 100%: three equal times give 33.3% each, 99.9% together.
std::string share(int64_t seconds, int64_t total) {
    if (total <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * double(seconds) / double(total));
    return text;
}

// Works in two passes, since no row can be padded before the widest name, duration and share are
// known. Without applications it prints nothing, not even the line with the label and total.
void writeTable(std::ostream& out, const Summary& summary, const std::string& label) {
    if (summary.apps.empty()) return;
    const Utf8Columns columns;
    struct Row {
        std::string name, duration, share;
        // In terminal columns, not bytes; kept so that printing need not measure the text again.
        size_t nameWidth, durationWidth;
    };
    std::vector<Row> rows;
    rows.reserve(summary.apps.size());
    size_t nameWidth = 0, durationWidth = 0, shareWidth = 0;
    for (const AppTotal& app : summary.apps) {
        Row row;
        row.name = columns.line(app.name, kNameColumns, row.nameWidth);
        row.duration = Format::duration(app.seconds);
        row.durationWidth = columns.width(row.duration);
        row.share = share(app.seconds, summary.total);
        nameWidth = std::max(nameWidth, row.nameWidth);
        durationWidth = std::max(durationWidth, row.durationWidth);
        // A share is plain ASCII, so its size in bytes is also its width in columns.
        shareWidth = std::max(shareWidth, row.share.size());
        rows.push_back(std::move(row));
    }
    out << label << "  " << Format::duration(summary.total) << '\n';
    // Names and durations are padded on the right, shares on the left so that their decimals line
    // up. shareWidth is the largest share size, so the subtraction cannot go below zero.
    for (const Row& row : rows) {
        out << padded(row.name, row.nameWidth, nameWidth) << "  "
            << padded(row.duration, row.durationWidth, durationWidth) << "  "
            << std::string(shareWidth - row.share.size(), ' ') << row.share << '\n';
    }
}

// ---- machine-readable ----------------------------------------------------------

using Json = nlohmann::ordered_json;

// An indent of -1 keeps the value on one line, as readers of the output expect. Text that is not
// valid UTF-8 gets U+FFFD; the library's default handler would throw, and one odd application name
// would lose the whole report.
std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One computer whose day files the report reads.
struct Source {
    // `summary` stays empty until runReport fills it; `self` is true for the computer the report
    // runs on.
    std::string id, name;
    std::filesystem::path dir;
    bool self = false;
    Summary summary;
};

// summary.days and each app.days run in parallel, so with options.days set the summary must have
// been made with per-day sums. runReport passes the same option to summarise and mergeSummaries
// for this reason.
Json appsJson(const Summary& summary, const ReportOptions& options) {
    Json apps = Json::array();
    for (const AppTotal& app : summary.apps) {
        // A list of pairs that each begin with a string becomes an object, and ordered_json keeps
        // its keys in the order written here.
        Json entry = {{"id", app.id}, {"name", app.name}, {"seconds", app.seconds}};
        if (options.hours) entry["hours"] = app.hours;
        if (options.days) {
            Json days = Json::object();
            for (size_t i = 0; i < summary.days.size(); ++i) days[summary.days[i]] = app.days[i];
            entry["days"] = std::move(days);
        }
        apps.push_back(std::move(entry));
    }
    return apps;
}

// `summary` is the sum over the computers. `sources` is null when there is no "devices" array to
// write; otherwise each entry carries that computer's own total and applications.
void writeJson(std::ostream& out, const Summary& summary, const std::string& from,
               const std::string& to, const ReportOptions& options,
               const std::vector<Source>* sources) {
    Json report = {
        {"from", from}, {"to", to}, {"total", summary.total}, {"apps", appsJson(summary, options)}};
    if (sources) {
        Json devices = Json::array();
        for (const Source& source : *sources) {
            devices.push_back({{"id", source.id},
                               {"name", source.name},
                               {"this", source.self},
                               {"total", source.summary.total},
                               {"apps", appsJson(source.summary, options)}});
        }
        report["devices"] = std::move(devices);
    }
    out << dump(report) << '\n';
}

// The computers `devices` names: this one, and for "all" or a name the others
// whose folders are in the sync folder, this one first and the others in id
// order. Empty, with `error` set, when there is no such computer.
std::vector<Source> sourcesFor(const std::string& devices, const ReportEnvironment& environment,
                               std::string& error) {
    std::vector<Source> sources;
    // Dereferences dataDir, so the caller must have checked it; runReport does so before it calls.
    Source self{environment.deviceId, environment.deviceName, *environment.dataDir, true, {}};
    if (devices == "this") {
        sources.push_back(std::move(self));
        return sources;
    }
    // Comes after the "this" case, which works without a sync folder. Any other value needs one,
    // even this computer's own name.
    if (!environment.syncFolder) {
        error = "no sync folder is set (vintrel --sync-folder PATH sets one)";
        return sources;
    }
    sources.push_back(std::move(self));
    std::vector<std::string> ids;
    std::error_code failed;
    // The error_code forms put a failure into `failed` instead of throwing, and the loop then
    // ends. For "all", this computer is already in the list and is still reported when the folder
    // cannot be listed.
    for (std::filesystem::directory_iterator it(*environment.syncFolder, failed), end;
         !failed && it != end; it.increment(failed)) {
        const std::string name = it->path().filename().string();
        // This computer's own folder is passed over because its time is read from dataDir; taking
        // both would count it twice.
        if (name != environment.deviceId && sync::isDeviceId(name) && it->is_directory(failed))
            ids.push_back(name);
    }
    // Directory iteration has no defined order; sorting gives the same order on each run.
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) {
        const std::filesystem::path dir = *environment.syncFolder / id;
        // A folder without a readable name goes by the first eight characters of its id, and
        // --devices accepts that short form as the name.
        const std::string name =
            sync::readDeviceName(QString::fromStdString(dir.string())).value_or(id.substr(0, 8));
        sources.push_back({id, name, dir, false, {}});
    }
    if (devices == "all") return sources;
    // Names need not be unique: computers that share the name all stay and are summed. This
    // computer can be picked by its name or id too, and one that is itself named "all" or "this"
    // is reached by its id.
    std::erase_if(sources, [&](const Source& s) { return s.name != devices && s.id != devices; });
    if (sources.empty())
        error = "no computer named '" + devices + "' in " + environment.syncFolder->string();
    return sources;
}

// A CSV field, quoted when it holds a comma, a quotation mark or a line break.
std::string csvField(const std::string& text) {
    // Text without special characters goes out unquoted. Otherwise it is wrapped in quotation
    // marks and those inside are doubled: a "b", c becomes "a ""b"", c".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

// Header and rows test the same options in the same order, hours before days, which keeps the
// columns aligned; a new column has to be added in both places. Without applications the header is
// still written.
void writeCsv(std::ostream& out, const Summary& summary, const ReportOptions& options) {
    out << "id,name,seconds";
    if (options.hours) {
        // Room for a comma, "h", two digits and the closing NUL, as in ",h07": 5 bytes.
        char name[8];
        for (int h = 0; h < kHoursPerDay; ++h) {
            std::snprintf(name, sizeof name, ",h%02d", h);
            out << name;
        }
    }
    if (options.days) {
        // The header takes its days from summary.days and the rows take theirs from app.days, so
        // both must have the same length and order.
        for (const std::string& day : summary.days) out << ',' << day;
    }
    out << '\n';
    for (const AppTotal& app : summary.apps) {
        out << csvField(app.id) << ',' << csvField(app.name) << ',' << app.seconds;
        if (options.hours) {
            for (int64_t seconds : app.hours) out << ',' << seconds;
        }
        if (options.days) {
            for (int64_t seconds : app.days) out << ',' << seconds;
        }
        out << '\n';
    }
}

// Status bars show the tooltip as Pango markup.
std::string markupEscaped(const std::string& text) {
    // Each input byte is looked at once, so the "&" of an inserted entity is not escaped again.
    // Going byte by byte suits UTF-8, where no byte of a longer character equals an ASCII one.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void writeWaybar(std::ostream& out, const Summary& summary) {
    const Utf8Columns columns;
    std::string tooltip;
    for (size_t i = 0; i < summary.apps.size() && i < kWaybarApps; ++i) {
        const AppTotal& app = summary.apps[i];
        size_t width = 0;
        if (i > 0) tooltip += '\n';
        // The name is cut before it is escaped. The other way round, "&amp;" would count as five
        // columns and a cut could fall inside it, leaving broken markup.
        tooltip += markupEscaped(columns.line(app.name, kNameColumns, width)) + "  " +
                   Format::duration(app.seconds);
    }
    // The line breaks in the tooltip become \n escapes in the JSON, so the output stays a single
    // line.
    const Json line = {{"text", Format::duration(summary.total)}, {"tooltip", tooltip}};
    out << dump(line) << '\n';
}

// True when `argument` is this flag, as "--from DAY" or "--from=DAY"; the first form also moves
// `i` past the value. `missing` is set only when the flag comes last. "--from=" gives an empty
// value without `missing`, which the caller has to refuse itself. The next argument is taken
// whatever it looks like: in "--from --json" the day is "--json".
bool takesValue(const std::string& argument, const char* name, std::string& value,
                const std::vector<std::string>& arguments, size_t& i, bool& missing) {
    const std::string flag(name);
    if (argument == flag) {
        if (i + 1 >= arguments.size()) {
            missing = true;
            return true;
        }
        value = arguments[++i];
        return true;
    }
    // rfind from position 0 can match only at the start, so this is a prefix test; the "=" keeps a
    // longer word such as "--fromage" from matching.
    if (argument.rfind(flag + "=", 0) == 0) {
        value = argument.substr(flag.size() + 1);
        return true;
    }
    return false;
}

}  // namespace

std::optional<ReportOptions> parseReportArguments(const std::vector<std::string>& arguments,
                                                  std::string& error) {
    ReportOptions options;
    // Counts each use of an output flag, so a repeated one is refused as well.
    int outputs = 0;
    bool hasFrom = false, hasTo = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string value;
        bool missing = false;
        if (takesValue(argument, "--from", value, arguments, i, missing) ||
            takesValue(argument, "--to", value, arguments, i, missing)) {
            // takesValue has accepted one of the two flags, so the prefix is enough to tell them
            // apart, with or without "=".
            const bool isFrom = argument.rfind("--from", 0) == 0;
            const std::string flag = isFrom ? "--from" : "--to";
            if (missing) {
                error = flag + " needs a day (YYYY-MM-DD)";
                return std::nullopt;
            }
            if ((isFrom && hasFrom) || (!isFrom && hasTo)) {
                error = flag + " given twice";
                return std::nullopt;
            }
            const QDate day = parseDay(value);
            if (!day.isValid()) {
                error = "not a day: '" + value + "' (expected YYYY-MM-DD)";
                return std::nullopt;
            }
            (isFrom ? options.from : options.to) = day;
            (isFrom ? hasFrom : hasTo) = true;
        } else if (takesValue(argument, "--devices", value, arguments, i, missing)) {
            // Covers both "--devices" at the end and "--devices=".
            if (missing || value.empty()) {
                error = "--devices needs this, all or a computer's name";
                return std::nullopt;
            }
            // Unlike --from and --to, a repeated --devices is no error: the last one counts.
            options.devices = value;
        } else if (argument == "--week") {
            options.span = Span::Week;
        } else if (argument == "--json" || argument == "--csv" || argument == "--waybar") {
            options.output = argument == "--json"  ? Output::Json
                             : argument == "--csv" ? Output::Csv
                                                   : Output::Waybar;
            ++outputs;
        } else if (argument == "--hours") {
            options.hours = true;
        } else if (argument == "--days") {
            options.days = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else {
            error = "unknown argument '" + argument + "'";
            return std::nullopt;
        }
    }
    // Help and version win over the conflicts checked below, but not over an unknown argument or a
    // bad day, which have already returned from the loop.
    if (options.help || options.version) return options;

    // Reports the first conflict only, and the order matters: --to without --from is refused
    // before the two days are compared, so options.from is a real day there. For the same reason
    // the --waybar check need not ask about --to.
    if (outputs > 1) {
        error = "--json, --csv and --waybar exclude one another";
    } else if (options.span == Span::Week && (hasFrom || hasTo)) {
        error = "--week and --from/--to exclude one another";
    } else if (hasTo && !hasFrom) {
        error = "--to needs --from";
    } else if (hasTo && options.from > options.to) {
        error = "--from " + options.from.toString(Qt::ISODate).toStdString() + " is after --to " +
                options.to.toString(Qt::ISODate).toStdString();
    } else if ((options.hours || options.days) && options.output != Output::Json &&
               options.output != Output::Csv) {
        error = "--hours and --days go with --json or --csv";
    } else if (options.output == Output::Waybar && (hasFrom || options.span == Span::Week)) {
        error = "--waybar shows today only";
    }
    if (!error.empty()) return std::nullopt;
    // Set last, because the checks above tell --week from --from by the span and hasFrom
    // separately.
    if (hasFrom) options.span = Span::Range;
    return options;
}

int runReport(const std::vector<std::string>& arguments, const ReportEnvironment& environment,
              std::ostream& out, std::ostream& err) {
    static const std::string kProgram = "vintrel-report";
    std::string error;
    const std::optional<ReportOptions> options = parseReportArguments(arguments, error);
    if (!options) {
        err << kProgram << ": " << error << "\nTry '" << kProgram << " --help'.\n";
        return kUsage;
    }
    // Help and version are answered before the data folder is needed, so they work without a home
    // folder.
    if (options->help) {
        out << reportUsage(kProgram);
        return kOk;
    }
    if (options->version) {
        out << kProgram << ' ' << config::version << '\n';
        return kOk;
    }
    if (!environment.dataDir) {
        err << kProgram << ": no data folder: the home folder is unknown\n";
        return kNothingRead;
    }

    const DayFormatter& formatter = environment.formatter;
    // Read once, so that the range and its label agree even when midnight passes during the run.
    const QDate today = formatter.date(formatter.now());
    QDate from = today, to = today;
    std::string label = "今天";
    if (options->span == Span::Week) {
        // Today is one of the days, hence one less to go back. The label below writes the number
        // out, so it has to follow kRecentDays.
        from = today.addDays(-(Store::kRecentDays - 1));
        label = "最近 7 天";
    } else if (options->span == Span::Range) {
        from = options->from;
        // An invalid `to` means that --to was not given.
        to = options->to.isValid() ? options->to : today;
        label = formatter.key(from) + " – " + formatter.key(to);
    }

    std::vector<Source> sources = sourcesFor(options->devices, environment, error);
    if (sources.empty()) {
        err << kProgram << ": " << error << '\n';
        return kNothingRead;
    }
    std::vector<Summary> summaries;
    for (Source& source : sources) {
        source.summary = summarise(
            source.dir, from, to, formatter, options->days,
            [&](const std::filesystem::path& path, const std::string& reason) {
                err << kProgram << ": skipped " << path.string() << ": " << reason << '\n';
            });
        // A copy, because writeJson needs each computer's own summary after the sum has been made.
        summaries.push_back(source.summary);
    }
    // This computer alone needs no merging, and its summary is moved out, as the list is not used
    // again. Any other choice, even a single other computer, goes through mergeSummaries.
    const Summary summary = sources.size() == 1 && sources.front().self
                                ? std::move(summaries.front())
                                : mergeSummaries(summaries, options->days);
    // Files were found but none could be read: no report is written, and the reasons are already
    // on `err`. A range without any files carries on and ends with kOk, with an empty report.
    if (summary.days.empty() && summary.unreadable > 0) return kNothingRead;

    switch (options->output) {
        case Output::Table:
            writeTable(out, summary, label);
            break;
        case Output::Json:
            // The devices array depends on what was asked for, not on how many computers were
            // found: "all" writes it even when this computer is the only one.
            writeJson(out, summary, formatter.key(from), formatter.key(to), *options,
                      options->devices == "this" ? nullptr : &sources);
            break;
        case Output::Csv:
            writeCsv(out, summary, *options);
            break;
        case Output::Waybar:
            writeWaybar(out, summary);
            break;
    }
    return kOk;
}

// Several facts here repeat code above by hand: the five applications of --waybar, the hour
// columns, the JSON keys and the exit statuses. A change there has to be made here too.
std::string reportUsage(const std::string& program) {
    return "Usage: " + program +
           " [--week | --from DAY [--to DAY]] [--json | --csv] [--hours] [--days]\n"
           "       [--devices this|all|NAME]\n"
           "       " +
           program +
           " --waybar\n"
           "Prints the time Vintrel recorded for each application, read from its day files\n"
           "in $XDG_DATA_HOME/" +
           config::appId +
           "/. Nothing is written; the app may keep running.\n"
           "\n"
           "  (nothing)      today: the total, then each application with its time and share\n"
           "  --week         the last seven days, today included\n"
           "  --from DAY     the days from DAY (YYYY-MM-DD) through today, or through --to\n"
           "  --to DAY       the last day of the range; needs --from\n"
           "  --json         one line of JSON:\n"
           "                   {\"from\":DAY,\"to\":DAY,\"total\":SECONDS,\n"
           "                    \"apps\":[{\"id\":ID,\"name\":NAME,\"seconds\":SECONDS},...]}\n"
           "  --csv          a header line, then one line per application: id,name,seconds\n"
           "  --hours        with --json or --csv: the seconds of each local hour, summed\n"
           "                 over the days (CSV columns h00 to h23, JSON \"hours\":[24 numbers])\n"
           "  --days         with --json or --csv: the seconds of each day file read, oldest\n"
           "                 first (CSV one column per day, named YYYY-MM-DD; JSON\n"
           "                 \"days\":{DAY:SECONDS,...})\n"
           "  --devices WHO  whose time: this computer's (\"this\", the default), the sum\n"
           "                 over \"all\" computers that share the sync folder (vintrel\n"
           "                 --sync-folder), or one computer's, by its name or device id;\n"
           "                 with --json, \"devices\":[{\"id\",\"name\",\"this\",\"total\",\n"
           "                 \"apps\"},...] gives each computer's part\n"
           "  --waybar       one line of JSON for a status bar's custom module: \"text\" is\n"
           "                 today's total, \"tooltip\" today's top five applications, one per\n"
           "                 line (Pango markup)\n"
           "  -h, --help     show this help\n"
           "  --version      show the version\n"
           "\n"
           "Applications come most time first. Over several days their seconds are summed\n"
           "and the name of the oldest day is kept. A range with no day file prints no\n"
           "application. A day file that cannot be read is named on standard error and\n"
           "skipped.\n"
           "\n"
           "Exit status: 0 on success, also for an empty range; 1 when day files were\n"
           "found but none could be read, or the computers asked for are not there; 2 for\n"
           "a bad argument or day.\n";
}

}  // namespace vintrel::report
