// Console and log output, the built-in fatal texts and the errors list.
// Every message of a run goes through one Output object owned by the run.
#ifndef RAVLEN_NODE_OUTPUT_H_
#define RAVLEN_NODE_OUTPUT_H_

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "support/short_string.h"

namespace ravlen {

inline constexpr int kFatalExitCode = 255;

using ErrorText = ShortString<40>;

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

  // Prints the n-th built-in fatal text (1 to 10) and stops the run: from
  // here on stopped() is true, and the caller returns at once; run control
  // then ends the run with kFatalExitCode.
  void RaiseFatal(int n);
  // Stops the run after the caller printed its own message.
  void StopRun() { stopped_ = true; }
  bool stopped() const { return stopped_; }

  // Appends to the log (creating it when missing) and writes its header
  // line; false (after RaiseFatal(8)) when neither works.
  bool OpenLog(std::string_view path);
  bool log_open() const { return log_.is_open(); }
  // Writes the closing empty line and closes the log, if it is open.
  void CloseLog();

  // Loads the ten request error texts; false (after RaiseFatal(10)) when the
  // file cannot be opened.
  bool LoadErrorTexts(std::string_view path);
  // The text of a request error code 1 to 10; empty for any other code.
  ErrorText GetErrorText(std::uint16_t code) const;

 private:
  platform::Console& console_;
  platform::Clock& clock_;
  platform::TextWriter log_;
  ErrorText error_texts_[10];
  bool quiet_ = false;
  bool stopped_ = false;
};

// The built-in fatal texts, 1 to 10.
std::string_view FatalErrorText(int n);

}  // namespace ravlen

#endif  // RAVLEN_NODE_OUTPUT_H_
