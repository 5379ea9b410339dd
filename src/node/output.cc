#include "node/output.h"

#include <string>

#include "support/date_time.h"

namespace ravlen {

namespace {

constexpr std::string_view kFatalTexts[10] = {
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

constexpr int kErrorTextCount = 10;

}  // namespace

std::string_view FatalErrorText(FatalError error) {
  int n = static_cast<int>(error);
  if (n < 1 || n > 10) return {};
  return kFatalTexts[n - 1];
}

Output::Output(platform::Console& console, platform::Clock& clock)
    : console_(console), clock_(clock) {}

Output::~Output() {
  if (log_.is_open()) log_.Close();
}

void Output::WriteScreen(std::string_view text) { console_.Write(text); }

// The console takes Linux line ends; the log is a DOS text file, and its
// writer ends each line with CR LF.
void Output::PrintLine(std::string_view text) {
  if (!quiet_) {
    console_.Write(text);
    console_.Write("\n");
  }
  if (log_.is_open()) log_.WriteLine(text);
}

void Output::PrintText(std::string_view text) {
  if (!quiet_) console_.Write(text);
  if (log_.is_open()) log_.Write(text);
}

void Output::PrintNumber(std::uint16_t n) { PrintText(std::to_string(n)); }

void Output::PrintRequestError(std::uint16_t code) {
  PrintLine(GetErrorText(code).view());
  PrintLine("");
}

void Output::RaiseFatal(FatalError error) {
  PrintLine(FatalErrorText(error));
  stopped_ = true;
}

bool Output::OpenLog(std::string_view path) {
  platform::DosError err = log_.OpenAppend(path);
  // Only a missing log is made anew: an existing log that cannot be
  // appended to is never truncated.
  if (err == platform::kErrFileNotFound) err = log_.Create(path);
  if (err != platform::kErrNone) {
    RaiseFatal(FatalError::kLogFile);
    return false;
  }
  String header("-------- ");
  header += FormatPackedDateTime(CurrentPackedTime(clock_), "DD-MM-YYYY HH:II:SS").view();
  log_.WriteLine(header.view());
  return true;
}

void Output::CloseLog() {
  if (!log_.is_open()) return;
  log_.WriteLine("");
  log_.Close();
}

bool Output::LoadErrorTexts(std::string_view path) {
  platform::TextReader file;
  if (file.Open(path) != platform::kErrNone) {
    RaiseFatal(FatalError::kErrorsList);
    return false;
  }
  std::string line;
  for (int i = 0; i < kErrorTextCount; ++i) {
    if (!file.ReadLine(&line)) break;
    error_texts_[i] = std::string_view(line);  // keeps the first 40 bytes
  }
  file.Close();
  return true;
}

ErrorText Output::GetErrorText(std::uint16_t code) const {
  if (code < 1 || code > kErrorTextCount) return ErrorText();
  return error_texts_[code - 1];
}

}  // namespace ravlen
