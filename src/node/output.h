// Console and log output, the built-in fatal texts and the errors list.
// Every message of a run goes through one Output object owned by the run.
#ifndef RAVLEN_NODE_OUTPUT_H_
#define RAVLEN_NODE_OUTPUT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/short_string.h"

namespace ravlen {

inline constexpr int kFatalExitCode = 255;

using ErrorText = ShortString<40>;

// The errors list holds one text for each request error code, 1 to this.
inline constexpr int kErrorTextCount = 10;

// The built-in fatal errors; the number is the text's place in the list.
enum class FatalError : int {
  kConfigMissing = 1,   // "Ravlen.cfg is missing"
  kMailDirectory = 2,   // "Mail directory is bad or missing"
  kPointSegment = 3,    // "Point Segment is missing"
  kMainAddress = 4,     // "Main Address is bad or missing"
  kPointNumber = 5,     // "Point Number is bad"
  kTemplatePath = 6,    // "Template path is bad"
  kPhoneDigits = 7,     // "Number of Phone digits is bad"
  kLogFile = 8,         // "Can't create Log file"
  kPasswordList = 9,    // "Password list not found"
  kErrorsList = 10,     // "Errors list not found"
};
inline constexpr int kFatalErrorCount = static_cast<int>(FatalError::kErrorsList);

// The request error codes; code i is answered with line i of the errors
// list. 0 is no error.
enum RequestErrorCode : std::uint16_t {
  kRequestOk = 0,
  kErrForeignNode = 1,     // the sender is not a point of this node
  kErrNoPassword = 2,      // no password is known for the point
  kErrBadPassword = 3,     // the password does not match
  kErrNoPointString = 4,   // no "Point," line in the text
  kErrTooFewFields = 5,    // the point string has too few fields
  kErrPointNumber = 6,     // its point number is not the sender's
  kErrPhone = 7,           // the phone is not of the node's form
  kErrSpeed = 8,           // the speed is not allowed
  kErrFlag = 9,            // a flag is not allowed, or implied by another
  kErrByteRange = 10,      // a byte outside the allowed range
};
static_assert(kErrByteRange == kErrorTextCount, "one text of the errors list per code");

class Output {
 public:
  Output(platform::Console& console, platform::Clock& clock);
  ~Output();  // closes an open log without its closing empty line

  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }

  // Straight to the screen, whatever quiet says, never to the log (banner,
  // usage).
  void WriteScreen(std::string_view text);

  // The text and a line end, to the console unless quiet and to the log when
  // it is open.
  void PrintLine(std::string_view text);
  // The same without the line end.
  void PrintText(std::string_view text);
  // n in decimal, without line end.
  void PrintNumber(std::uint16_t n);
  // The errors-list text of the code, then an empty line.
  void PrintRequestError(std::uint16_t code);

  // Prints the built-in fatal text and stops the run: from here on stopped()
  // is true, and the caller returns at once; run control then ends the run
  // with kFatalExitCode.
  void RaiseFatal(FatalError error);
  // The same for a fatal error about a file: first the failure's line
  // (FileProblem), then the built-in text, which stays the last line.
  void RaiseFatalAbout(FatalError error, const platform::Status& failure);
  // The same with a text of its own, for a fault of the program that no
  // built-in text names (an exception caught by run control).
  void RaiseFatalLine(std::string_view text);
  // Stops the run after the caller printed its own message.
  void StopRun() { stopped_ = true; }
  // True once a write to the open log failed: the log lacks lines of this
  // run, which then cannot end as a success.
  bool log_failed() const { return log_failed_; }
  bool stopped() const { return stopped_; }

  // Appends to the log (creating it when missing) and writes its header
  // line; false (after RaiseFatal(kLogFile)) when neither works. Every line
  // printed reaches the log file when it is printed; when a write to the log
  // fails, the console says so once and the log takes nothing more.
  [[nodiscard]] bool OpenLog(std::string_view path);
  bool log_open() const { return log_.is_open(); }
  // Writes the closing empty line, flushes the log to the disk (unless
  // sync is false: a run that changed nothing) and closes it, if it is open.
  void CloseLog(bool sync = true);
  // Flushes the open log to the disk (before a fatal stop, whose line stays
  // the log's last).
  void SyncLog();

  // Loads the ten request error texts; false (after RaiseFatal(kErrorsList)) when the
  // file cannot be opened or read.
  [[nodiscard]] bool LoadErrorTexts(std::string_view path);
  // The text of a request error code 1 to 10; empty for any other code.
  ErrorText GetErrorText(std::uint16_t code) const;

 private:
  platform::Console& console_;
  platform::Clock& clock_;
  // Writes a line's pieces to the log and, at a line's end, hands them to
  // the system at once, so that a killed run leaves every line it printed.
  void WriteLog(std::string_view text, bool line_end);
  // The console's one line about a failed write to the log.
  void SayLogFailed(const platform::Status& e);

  platform::TextWriter log_;
  bool log_failed_ = false;  // a write to the log failed (and was said)
  ErrorText error_texts_[kErrorTextCount];
  bool quiet_ = false;
  bool stopped_ = false;
};

// The built-in text of a fatal error.
std::string_view FatalErrorText(FatalError error);

// The one shape of a line about a file that failed:
// "<path on disk>: <reason>", with the path as configured in brackets after
// the path on disk when they differ by more than letter case and separators
// (platform::Status::ToString).
// A line number names the line of a text file at which it was cut.
std::string FileProblem(const platform::Status& failure, std::uint32_t line = 0);

}  // namespace ravlen

#endif  // RAVLEN_NODE_OUTPUT_H_
