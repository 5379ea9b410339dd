// The configuration reader and the password list on any texts. The input is
// the configuration, then a NUL byte, then the password list, which the
// configuration names as "p.lst" (the target works in its own folder). Some
// point strings are then validated against the tables that were read, so
// that the flag patterns and IMPLIES rules of any configuration are used.
// Invariants: the reader ends, and the tables it fills answer searches.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "msgbase/msg_area_opener.h"
#include "node/access_tables.h"
#include "node/configuration.h"
#include "node/output.h"
#include "requests/requests.h"

using namespace ravlen;

namespace {

struct Folder {
  Folder() {
    dir = fuzz::ScratchDir() + "/config";
    std::filesystem::create_directory(dir);
    if (::chdir(dir.c_str()) != 0) fuzz::Broken("chdir", dir);
    if (!CreateMsgArea("F" + dir, area, clock)) fuzz::Broken("no area object");
  }
  std::string dir;
  fuzz::FixedClock clock;
  std::unique_ptr<MsgBase> area;
};

constexpr const char* kPointStrings[] = {
    "Point,5,My_Station,Moscow,Joe_User,7-095-123-4567,9600,XA",
    "Point,5,A,B,C,-Unpublished-,33600,V32B,V32,U,UENC",
    "Point,5,,,,,,",
    "Point,05,A,B,C,7-095-123-4567,9600,CM,XA,",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folder folder;
  std::string_view input = fuzz::AsText(data, size);
  std::size_t nul = input.find('\0');
  std::string_view cfg = input.substr(0, nul);
  std::string_view list = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  fuzz::PutFile(folder.dir + "/f.cfg", cfg);
  fuzz::PutFile(folder.dir + "/p.lst", list);

  fuzz::NullConsole console;
  Output out(console, folder.clock);
  Configuration config;
  AccessTables tables;
  platform::TextReader file;
  if (!file.Open(folder.dir + "/f.cfg").ok()) fuzz::Broken("the configuration does not open");
  bool read = ReadConfiguration(file, config, tables, out);
  file.Close();
  if (!read || out.stopped()) return 0;

  platform::TextReader segment;
  RequestContext ctx(config, tables, out, *folder.area, segment, folder.clock);
  ctx.Request.SenderAddress = {2, 5020, 1042, 5};
  for (const char* text : kPointStrings) {
    ctx.Request.PointString = text;
    bool valid = ValidatePointString(ctx);
    FUZZ_CHECK(valid == (ctx.Request.RequestError == 0), text);
    FUZZ_CHECK(ctx.Request.RequestError <= 10, text);
  }
  PasswordEntry probe;
  probe.PointNumber = 5;
  int index = 0;
  (void)tables.Passwords.Search(probe, &index);
  return 0;
}
