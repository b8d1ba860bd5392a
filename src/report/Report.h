#pragma once

#include "DayFormatter.h"

#include <QDate>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace vintrel::report {

enum class Output { Table, Json, Csv, Waybar };
enum class Span { Today, Week, Range };

// What the command line asks for.
struct ReportOptions {
    Output output = Output::Table;
    Span span = Span::Today;
    QDate from;          // Span::Range only
    QDate to;            // Span::Range only; invalid means today
    bool hours = false;  // per-hour columns (--json, --csv)
    bool days = false;   // per-day columns (--json, --csv)
    // Whose day files: "this" computer's, "all" computers' of the sync
    // folder, or the one computer of that name or device id.
    std::string devices = "this";
    bool help = false;
    bool version = false;
};

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kNothingRead = 1;  // day files were there, none could be read
inline constexpr int kUsage = 2;        // a bad argument or day

// The arguments after the program's name. On a bad one, returns nothing and
// sets `error` to a one-line message.
std::optional<ReportOptions> parseReportArguments(const std::vector<std::string>& arguments,
                                                  std::string& error);

// What the report reads: the app's data folder (absent when the user has no
// home to keep one in) and the app's day keys, whose clock says what today is.
struct ReportEnvironment {
    std::optional<std::filesystem::path> dataDir;
    const DayFormatter& formatter;
    // The folder shared with the user's other computers (absent: none set),
    // this computer's device id in it and its name.
    std::optional<std::filesystem::path> syncFolder = {};
    std::string deviceId = {};
    std::string deviceName = {};
};

// The whole program: parses `arguments`, reads the day files, writes the
// report to `out` and messages to `err`; returns the exit status.
int runReport(const std::vector<std::string>& arguments, const ReportEnvironment& environment,
              std::ostream& out, std::ostream& err);

// The text printed for --help.
std::string reportUsage(const std::string& program);

}  // namespace vintrel::report
