#include "node/output.h"

#include <string>

#include "support/date_time.h"

namespace ravlen {

namespace {

constexpr std::string_view kFatalTexts[kFatalErrorCount] = {
    "Ravlen.cfg is missing",
    "Mail directory is bad or missing",
    "Point Segment is missing",
    "Main Address is bad or missing",
    "Point Number is bad",
    "Template path is bad",
    "Number of Phone digits is bad",
    "Can't create Log file",
    "Password list not found",
    "Errors list not found",
};

}  // namespace

std::string_view FatalErrorText(FatalError error) {
  int n = static_cast<int>(error);
  // The enum counts from 1 and the array from 0: kErrorsList, 10, reads element 9. A number
  // outside 1 to 10 gives an empty text.
  if (n < 1 || n > kFatalErrorCount) return {};
  return kFatalTexts[n - 1];
}

Output::Output(platform::Console& console, platform::Clock& clock)
    : console_(console), clock_(clock) {}

// Every line went to the system when it was printed, so the close of a log
// that CloseLog did not end loses nothing; the run's exit code is chosen.
Output::~Output() {
  if (log_.is_open()) log_.Close().IgnoreError();
}

void Output::WriteScreen(std::string_view text) { console_.Write(text); }

// The console takes Linux line ends; the log is a DOS text file, and its
// writer ends each line with CR LF.
void Output::PrintLine(std::string_view text) {
  if (!quiet_) {
    console_.Write(text);
    console_.Write("\n");
  }
  WriteLog(text, true);
}

void Output::PrintText(std::string_view text) {
  if (!quiet_) console_.Write(text);
  WriteLog(text, false);
}

void Output::WriteLog(std::string_view text, bool line_end) {
  if (!log_.is_open() || log_failed_) return;
  platform::Status e = line_end ? log_.WriteLine(text) : log_.Write(text);
  // Only a line end flushes, so pieces from PrintText may wait in the writer until the next
  // PrintLine.
  if (e.ok() && line_end) e = log_.Flush();
  if (e.ok()) return;
  SayLogFailed(e);
}

void Output::SayLogFailed(const platform::Status& e) {
  if (log_failed_) return;
  // Set before the quiet test, so that log_failed() tells the caller even when the console says
  // nothing.
  log_failed_ = true;
  if (quiet_) return;
  console_.Write("Can't write the log: ");
  console_.Write(FileProblem(e));
  console_.Write("\n");
}

void Output::PrintNumber(std::uint16_t n) { PrintText(std::to_string(n)); }

void Output::PrintRequestError(std::uint16_t code) {
  PrintLine(GetErrorText(code).view());
  PrintLine("");
}

void Output::RaiseFatal(FatalError error) { RaiseFatalLine(FatalErrorText(error)); }

void Output::RaiseFatalLine(std::string_view text) {
  PrintLine(text);
  stopped_ = true;
}

void Output::RaiseFatalAbout(FatalError error, const platform::Status& failure) {
  PrintLine(FileProblem(failure));
  RaiseFatal(error);
}

std::string FileProblem(const platform::Status& failure, std::uint32_t line) { return failure.ToString(line); }

bool Output::OpenLog(std::string_view path) {
  platform::Status err = log_.OpenAppend(path);
  // Only a missing log is made anew: an existing log that cannot be
  // appended to is never truncated.
  if (err.code() == platform::kErrFileNotFound) err = log_.Create(path);
  if (!err.ok()) {
    RaiseFatalAbout(FatalError::kLogFile, err);
    return false;
  }
  // Cleared before the header is written, because WriteLog drops everything while the flag is set.
  log_failed_ = false;
  String header("-------- ");
  header += FormatPackedDateTime(CurrentPackedTime(clock_), "DD-MM-YYYY HH:II:SS").view();
  WriteLog(header.view(), true);
  return true;
}

void Output::CloseLog(bool sync) {
  if (!log_.is_open()) return;
  WriteLog("", true);
  if (sync) SyncLog();
  if (platform::Status e = log_.Close(); !e.ok()) SayLogFailed(e);
}

void Output::SyncLog() {
  if (!log_.is_open() || log_failed_) return;
  if (platform::Status e = log_.Sync(); !e.ok()) SayLogFailed(e);
}

bool Output::LoadErrorTexts(std::string_view path) {
  platform::TextReader file;
  if (platform::Status err = file.Open(path); !err.ok()) {
    RaiseFatalAbout(FatalError::kErrorsList, err);
    return false;
  }
  std::string line;
  for (int i = 0; i < kErrorTextCount; ++i) {
    // A line cut by a read error is not stored. A list that simply ends early is accepted: with
    // three lines, codes 4 to 10 keep the texts they had.
    if (!file.ReadLine(&line) || !file.read_error().ok()) break;
    error_texts_[i] = std::string_view(line);  // keeps the first 40 bytes
  }
  if (!file.read_error().ok()) {
    RaiseFatalAbout(FatalError::kErrorsList, file.read_error());
    return false;
  }
  file.Close();
  return true;
}

ErrorText Output::GetErrorText(std::uint16_t code) const {
  if (code < 1 || code > kErrorTextCount) return ErrorText();
  return error_texts_[code - 1];
}

}  // namespace ravlen
