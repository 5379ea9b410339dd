#include "app/run_control.h"

#include <exception>
#include <memory>
#include <string>

#include "app/check.h"
#include "app/dry_run.h"
#include "app/request_loop.h"
#include "msgbase/fido_msg_base.h"
#include "msgbase/msg_area_opener.h"
#include "msgbase/msg_base.h"
#include "node/access_tables.h"
#include "node/configuration.h"
#include "node/output.h"
#include "requests/requests.h"
#include "support/fido_address.h"
#include "support/file_names.h"
#include "support/file_utils.h"
#include "support/strings.h"
#include "support/version.h"

namespace ravlen {

namespace {

constexpr std::string_view kConfigFileName = "ravlen.cfg";

constexpr std::string_view kAuthorship =
    "Point segment keeper for FidoNet nodes, by the Ravlen developers\n";

void WriteBanner(Output& out) {
  out.WriteScreen(kVersionLine);
  out.WriteScreen("\n");
  out.WriteScreen(kAuthorship);
  out.WriteScreen("Bug reports and ideas: ");
  out.WriteScreen(kHomepage);
  out.WriteScreen("/issues\n");
  out.WriteScreen("\n");
}

// "--version": the banner's first two lines.
void WriteVersion(platform::Console& console) {
  console.Write(kVersionLine);
  console.Write("\n");
  console.Write(kAuthorship);
}

std::string UsageText() {
  return std::string(
             "Format: Ravlen [Scan [-N] | Check] [-CfgAnother.cfg] [-Q]\n"
             "Scan            - start working\n"
             "Check           - check the setup, change nothing\n"
             "-N              - with Scan: a dry run, show what Scan would do\n"
             "-CfgAnother.cfg - supplying another .cfg file\n"
             "-Q              - Quiet mode\n"
             "--help          - this text, on standard output\n"
             "--version       - the version, on standard output\n"
             "Default .cfg file: ") +
         std::string(kConfigFileName) + " beside the program, if there is one,\n" +
         "                   else " + std::string(kSystemConfigDir) + "/" + std::string(kConfigFileName) +
         "\n\n";
}

void WriteUsage(Output& out) { out.WriteScreen(UsageText()); }

// A fatal error: its text is printed, and the run ends with its exit code.
int Fatal(Output& out, FatalError error) {
  out.RaiseFatal(error);
  return kFatalExitCode;
}

// The same for a fatal error about a file, with its failure's line first.
int FatalAbout(Output& out, FatalError error, const platform::Status& failure) {
  out.RaiseFatalAbout(error, failure);
  return kFatalExitCode;
}

// A fault of the program itself (an exception, which nothing should
// throw): one fatal line, the log flushed as after any fatal stop, and the
// fatal exit code. Whatever fails on the way no longer changes the code.
int StopOnInternalError(Output& out, std::string_view what) {
  try {
    out.RaiseFatalLine("Internal error: " + std::string(what));
    out.SyncLog();
  } catch (...) {
  }
  return kFatalExitCode;
}

// One run at a time per node: a run holds the lock file beside the segment
// (beside the file a symbolic link names) and the netmail folder itself for
// its whole length. Another run waits for them, polling, up to the limit.
constexpr unsigned kLockWaitSeconds = 60;
constexpr unsigned kLockPollHundredths = 10;

// Whether a lock's failure is its folder's absence, which is left to the
// start-up check that names the folder.
bool FolderMissing(const platform::Status& e, std::string_view path, bool directory) {
  std::string_view folder = directory ? path : platform::DirectoryPart(path);
  bool missing = e.code() == platform::kErrPathNotFound || e.code() == platform::kErrFileNotFound;
  return missing && !platform::IsDirectory(folder.empty() ? std::string_view(".") : folder);
}

// The lines of a lock that cannot be had; the run stops.
bool LockRefused(Output& out, const platform::Status& e, bool busy) {
  out.PrintLine("Can't lock the node: " + FileProblem(e));
  out.PrintLine(busy ? "Another run has held it for " + std::to_string(kLockWaitSeconds) + " seconds; nothing was done"
                     : std::string("Nothing was done"));
  out.StopRun();
  return false;
}

// Takes one lock, waiting while another run holds it. False (the run
// stopped, having touched nothing) when it is still held at the limit or
// cannot be had; a folder that does not exist is left to the start-up
// check that names it.
bool TakeLock(platform::FileLock& lock, const std::string& path, bool directory, Output& out,
              platform::Clock& clock) {
  bool said = false;
  for (unsigned waited = 0;; waited += kLockPollHundredths) {
    platform::Status e = lock.TryLock(path, directory);
    if (e.ok()) return true;
    if (int signal = platform::StopSignal(); signal != 0) {
      out.PrintLine("Stopped by " + platform::SignalName(signal) +
                    " while waiting for the node's lock; nothing was done");
      out.StopRun();
      return false;
    }
    if (FolderMissing(e, path, directory)) return true;
    bool busy = e.code() == platform::kErrSharingViolation;
    if (!busy || waited >= kLockWaitSeconds * 100) return LockRefused(out, e, busy);
    if (!said) out.PrintLine("Another run is working on this node; waiting for it to end");
    said = true;
    clock.SleepHundredths(kLockPollHundredths);
  }
}

// What a dry run, which takes no lock, says where TakeLock would refuse.
bool ProbeLock(const std::string& path, bool directory, Output& out) {
  platform::Status e = platform::ProbeLock(path, directory);
  if (e.ok() || FolderMissing(e, path, directory)) return true;
  return LockRefused(out, e, false);
}

// The locks of the node's run, or (probe) whether they could be taken.
bool LockNode(const Configuration& config, platform::FileLock& segment_lock, platform::FileLock& netmail_lock,
              Output& out, platform::Clock& clock, bool probe) {
  if (!config.PointSegmentPath.empty()) {
    std::string target = platform::LinkTarget(config.PointSegmentPath.view());
    std::string lock_file = LockFileName(platform::DirectoryPart(target));
    if (probe ? !ProbeLock(lock_file, false, out) : !TakeLock(segment_lock, lock_file, false, out, clock)) return false;
  }
  std::string netmail = NetmailFolder(config);
  return probe ? ProbeLock(netmail, true, out) : TakeLock(netmail_lock, netmail, true, out, clock);
}

// Removes the temporary files that an earlier run left in the folder when it
// was killed (a reply being written, a segment being rewritten): only names
// of our own, and only once this run holds the node's lock.
// Returns whether it found any (and so changed, or tried to change, the
// folder).
bool RemoveLeftovers(std::string_view folder, Output& out) {
  bool found = false;
  if (folder.empty()) folder = ".";
  constexpr std::uint8_t kFiles = platform::kAttrReadOnly | platform::kAttrArchive;
  std::string prefix = platform::WithSeparator(folder);
  platform::FindSearch search;
  platform::FindEntry entry;
  platform::Status e = search.FindFirst(prefix + std::string(kTempNamePattern), kFiles, &entry);
  for (; e.ok(); e = search.FindNext(&entry)) {
    if (!IsTempName(entry.name)) continue;
    found = true;
    std::string file = prefix + entry.name;
    std::string on_disk = platform::PathOnDisk(file);  // before it goes
    if (platform::Status d = platform::DeleteFile(file); !d.ok()) {
      out.PrintLine("Can't remove a temporary file left by an earlier run: " + FileProblem(d));
    } else {
      out.PrintLine("Removed " + on_disk + ", left by an earlier run");
    }
  }
  // A search cut short leaves files for the next run to remove: said, not fatal.
  if (e.code() != platform::kErrNoMoreFiles && e.code() != platform::kErrPathNotFound) {
    out.PrintLine("Can't look for temporary files left by an earlier run: " + FileProblem(e));
  }
  return found;
}

void PrintSummary(Output& out, const RunCounters& counters) {
  out.PrintNumber(counters.Total);
  out.PrintLine(" request(s) processed");
  out.PrintNumber(counters.Good);
  out.PrintLine(" good request(s) processed");
  out.PrintNumber(counters.Bad);
  out.PrintLine(" bad request(s) processed");
  if (counters.Changed) out.PrintLine("PointSegment has been changed");
}

// Closes the area, which makes the deletions of the run durable; false,
// having said why, when that fails (requests may then come back after a
// power loss, to be answered again).
bool FinishArea(const Configuration& config, std::unique_ptr<MsgBase>& area, Output& out) {
  platform::Status code = area->CloseArea();
  DisposeMsgArea(area);
  if (code.ok()) return true;
  if (config.MailType != NetmailType::kMsg) {
    // A JAM or Squish base's last bookkeeping after a change that was made.
    out.PrintLine("Can't finish the changes to the netmail base: " + FileProblem(code));
    out.PrintLine("Its replies and requests are as this run reported; its message count may be off");
    return false;
  }
  out.PrintLine("Can't flush the netmail folder: " + FileProblem(code));
  out.PrintLine("Requests deleted by this run may come back and be answered again");
  return false;
}

// Opens the area, walks it and closes it. Returns the exit code; *touched
// is set once the run has handled a request or removed a leftover file.
int RunArea(const Configuration& config, AccessTables& tables, Output& out,
            platform::TextReader& segment, platform::Clock& clock, bool dry_run, bool* touched) {
  std::string id = NetmailAreaId(config);
  std::unique_ptr<MsgBase> area;
  if (!CreateMsgArea(id, area, clock)) return Fatal(out, FatalError::kMailDirectory);
  // A folder that cannot be listed is no empty area.
  if (platform::Status opened = area->OpenArea(); !opened.ok()) {
    DisposeMsgArea(area);
    return FatalAbout(out, FatalError::kMailDirectory, opened);
  }

  // (When both are one folder, the second pass finds nothing left.) A dry
  // run holds no lock, so what it finds may be another run's: it leaves them.
  if (!dry_run) {
    if (RemoveLeftovers(NetmailFolder(config), out)) *touched = true;
    if (RemoveLeftovers(platform::DirectoryPart(platform::LinkTarget(config.PointSegmentPath.view())), out)) {
      *touched = true;
    }
  }

  RunCounters counters;
  area->SeekFirst(1);
  out.PrintLine("Scanning NetMail directory...");
  out.PrintLine("");

  RequestContext ctx(config, tables, out, *area, segment, clock);
  ctx.DryRun = dry_run;
  const bool finished = RunRequestLoop(ctx, counters);
  if (counters.Total != 0) *touched = true;
  if (!finished) {
    // The requests before the stop have had their effect on the segment,
    // and their deletions are made durable too.
    if (dry_run) PrintSegmentChange(out, config.PointSegmentPath.view(), ctx.SegmentHeld, counters.Changed);
    FinishArea(config, area, out);
    return kFatalExitCode;
  }

  if (!dry_run) {
    bool settled = false;
    if (platform::Status e = area->SettleArea(&settled); !e.ok()) {
      out.PrintLine("Can't finish the changes to the netmail base: " + FileProblem(e));
      PrintSummary(out, counters);
      FinishArea(config, area, out);
      return kFatalExitCode;
    }
    if (settled) *touched = true;
  }
  PrintSummary(out, counters);
  if (dry_run) PrintSegmentChange(out, config.PointSegmentPath.view(), ctx.SegmentHeld, counters.Changed);
  if (!FinishArea(config, area, out)) return kFatalExitCode;
  if (counters.LeftUndone) return kFatalExitCode;
  return counters.Changed ? kExitChanged : kExitNoChange;
}

// The start-up checks that follow the log's opening, and the walk of the
// area. Returns the exit code; *touched as RunArea sets it.
int ScanNode(const Configuration& config, AccessTables& tables, Output& out, platform::Clock& clock,
             bool dry_run, bool* touched) {
  if (config.PhoneDigits == 0) return Fatal(out, FatalError::kPhoneDigits);
  if (IsEmptyAddress(config.MainAddress)) return Fatal(out, FatalError::kMainAddress);
  if (config.ErrorsListPath.empty()) return Fatal(out, FatalError::kErrorsList);
  if (!out.LoadErrorTexts(config.ErrorsListPath.view())) return kFatalExitCode;

  platform::TextReader segment;
  if (config.PointSegmentPath.empty()) return Fatal(out, FatalError::kPointSegment);
  if (platform::Status e = segment.Open(config.PointSegmentPath.view()); !e.ok()) {
    return FatalAbout(out, FatalError::kPointSegment, e);
  }
  return RunArea(config, tables, out, segment, clock, dry_run, touched);
}

// The "Scan" run: configuration, log, start-up checks, the request loop,
// summary and shut-down. Returns the exit code. A dry run opens no log (it
// stops as the run would when the log could not be opened) and writes
// nothing.
int RunScan(const String& config_path, Output& out, platform::Clock& clock, bool dry_run,
            std::string_view apart_hint) {
  // SIGTERM, SIGINT and SIGHUP ask the run to stop where it safely can.
  platform::StopSignals stop_signals;
  platform::TextReader config_file;
  // An empty path names no file.
  if (config_path.empty()) {
    if (!apart_hint.empty()) out.PrintLine(apart_hint);
    return Fatal(out, FatalError::kConfigMissing);
  }
  if (platform::Status e = config_file.Open(config_path.view()); !e.ok()) {
    return FatalAbout(out, FatalError::kConfigMissing, e);
  }
  out.PrintText("Using ");
  out.PrintText(platform::PathOnDisk(config_path.view()));
  out.PrintLine(" config file");
  if (dry_run) out.PrintLine("Dry run: nothing is written, deleted or marked");

  AccessTables tables;
  Configuration config;
  bool read = ReadConfiguration(config_file, config, tables, out, config_path.view());
  config_file.Close();
  if (!read || out.stopped()) return kFatalExitCode;

  // The lock comes before anything is written (the log included), and the
  // segment is opened only once it is held. A dry run writes nothing, so it
  // takes no lock (and creates no lock file), but stops where the scan
  // could not take it; it reads the segment as it stands, which a run's
  // rewrite replaces in one step.
  platform::FileLock segment_lock;
  platform::FileLock netmail_lock;
  if (!LockNode(config, segment_lock, netmail_lock, out, clock, dry_run)) return kFatalExitCode;

  if (!config.LogPath.empty()) {
    if (dry_run) {
      // The log a scan would append to, or create, must allow it.
      if (platform::Status e = platform::ProbeAppend(config.LogPath.view()); !e.ok()) {
        return FatalAbout(out, FatalError::kLogFile, e);
      }
    } else if (!out.OpenLog(config.LogPath.view())) {
      return kFatalExitCode;
    }
  }

  bool touched = false;
  int code = ScanNode(config, tables, out, clock, dry_run, &touched);
  if (out.stopped()) {
    // A stop signal ends the log as a finished run does; after a fatal
    // error its line stays the log's last. Either way the log is on the disk.
    if (platform::StopSignal() != 0) {
      out.CloseLog();
    } else {
      out.SyncLog();
    }
    return kFatalExitCode;
  }
  // A run that found nothing to do and changed nothing leaves its log to
  // the system's own write-back: its lines tell of no change to lose.
  out.CloseLog(code != kExitNoChange || touched);
  // A log that lost lines of the run is work left undone, even in quiet
  // mode, where nothing else would tell it.
  if (out.log_failed()) return kFatalExitCode;
  return code;
}

}  // namespace

String ProgramConfigPath(std::string_view program_path) {
  String path(platform::DirectoryPart(program_path));
  path += kConfigFileName;
  return path;
}

String DefaultConfigPath(std::string_view program_path, std::string_view system_dir) {
  String beside = ProgramConfigPath(program_path);
  if (FileExists(beside.view())) return beside;
  String path(system_dir);
  if (!path.empty() && path.view().back() != '/') path += "/";
  path += kConfigFileName;
  return path;
}

std::string_view SystemConfigDir() { return kSystemConfigDir; }

void ParseCommandLine(const std::vector<std::string>& params, CommandLine& line) {
  line.ScanRequested = false;
  line.CheckRequested = false;
  line.DryRun = false;
  line.Quiet = false;
  line.Info = InfoRequest::kNone;
  line.ConfigWordApart.clear();
  bool bare_cfg = false;  // the parameter before was "-CFG" alone
  for (const std::string& param : params) {
    String word = UpperCase(param);
    bool after_bare_cfg = bare_cfg;
    bare_cfg = false;
    if (word == "SCAN") {
      line.ScanRequested = true;
    } else if (word == "CHECK") {
      line.CheckRequested = true;
    } else if (word == "-N") {
      line.DryRun = true;
    } else if (word == "--HELP" || word == "--VERSION") {
      if (line.Info == InfoRequest::kNone) {
        line.Info = word == "--HELP" ? InfoRequest::kHelp : InfoRequest::kVersion;
      }
    } else if (word == "-Q") {
      line.Quiet = true;
    } else if (word.view().substr(0, 4) == "-CFG") {
      line.ConfigPath = word.view().substr(4);
      bare_cfg = word.size() == 4;
      line.ConfigWordApart.clear();
    } else if (after_bare_cfg) {
      line.ConfigWordApart = param;
    }
  }
}

std::string ConfigApartHint(const CommandLine& line) {
  if (line.ConfigWordApart.empty() || !line.ConfigPath.empty()) return {};
  return "-Cfg is followed by a blank: write the path right after it, as -Cfg" + line.ConfigWordApart;
}

namespace {

int RunCommandLine(std::string_view program_path, const std::vector<std::string>& params, Output& out,
                   platform::Console& standard_output, platform::Clock& clock) {
  CommandLine line;
  // The default is looked for on the disk only when no -Cfg names another.
  bool named = false;
  for (const std::string& param : params) {
    if (UpperCase(param).view().substr(0, 4) == "-CFG") named = true;
  }
  if (!named) line.ConfigPath = DefaultConfigPath(program_path, SystemConfigDir());
  ParseCommandLine(params, line);
  if (line.Info != InfoRequest::kNone) {
    if (line.Info == InfoRequest::kHelp) {
      standard_output.Write(UsageText());
    } else {
      WriteVersion(standard_output);
    }
    return kExitNoChange;
  }

  WriteBanner(out);
  // "Check" changes nothing, so it wins over a "Scan" on the same line.
  if (line.CheckRequested) {
    out.SetQuiet(line.Quiet);
    return RunCheck(line.ConfigPath, out, clock, ConfigApartHint(line));
  }
  if (!line.ScanRequested) {
    WriteUsage(out);
    return kExitNoChange;
  }
  out.SetQuiet(line.Quiet);
  return RunScan(line.ConfigPath, out, clock, line.DryRun, ConfigApartHint(line));
}

}  // namespace

int RunRavlen(std::string_view program_path, const std::vector<std::string>& params,
              platform::Console& console, platform::Console& standard_output,
              platform::Clock& clock) {
  Output out(console, clock);
  try {
    return RunCommandLine(program_path, params, out, standard_output, clock);
  } catch (const std::exception& e) {
    // Nothing throws by design: a fault of the program stops the run as a
    // fatal error does, with what was thrown as its line.
    return StopOnInternalError(out, e.what());
  } catch (...) {
    return StopOnInternalError(out, "unknown exception");
  }
}

int RunRavlen(std::string_view program_path, const std::vector<std::string>& params,
              platform::Console& console, platform::Clock& clock) {
  return RunRavlen(program_path, params, console, platform::StandardOutput(), clock);
}

int RunRavlen(const std::vector<std::string>& params, platform::Console& console,
              platform::Clock& clock) {
  return RunRavlen(platform::ProgramPath(), params, console, clock);
}

}  // namespace ravlen
