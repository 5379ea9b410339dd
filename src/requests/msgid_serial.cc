// The serial of a reply's MSGID line, made from the clock.

#include "requests/requests.h"
#include "support/strings.h"

namespace ravlen {

namespace {

// A second is 128 serials: the hundredths fill the low 7 bits.
constexpr std::uint32_t kSerialsPerSecond = 128;

// The clock as a serial: a seconds count in which every year has 355 days
// and every month 30, taken modulo 2^32 at every step, shifted left by 7
// bits and combined with the hundredths.
std::uint32_t SerialOf(const platform::ClockReading& r) {
  constexpr std::uint32_t kDay = 24u * 60u * 60u;
  std::uint32_t t = (static_cast<std::uint32_t>(r.year) + 10u) * 355u * kDay +
                    static_cast<std::uint32_t>(r.month) * 30u * kDay +
                    static_cast<std::uint32_t>(r.day) * kDay +
                    static_cast<std::uint32_t>(r.hour) * 60u * 60u +
                    static_cast<std::uint32_t>(r.minute) * 60u + r.second;
  return (t << 7) | (r.hundredths & 0x7Fu);
}

}  // namespace

ShortString<8> NewMsgIdSerial(RequestContext& ctx) {
  std::uint32_t serial = 0;
  for (;;) {
    serial = SerialOf(ctx.Clock.Now());
    if (serial > ctx.LastMsgIdSerial) break;
    // Far below the last serial (the clock set back, the count's drop at the
    // end of a month or year, the wrap of 32 bits): waiting could take days,
    // so the next serial in order is taken at once.
    if (ctx.LastMsgIdSerial - serial > kSerialsPerSecond) {
      serial = ctx.LastMsgIdSerial + 1;
      break;
    }
    // A stop asked for while waiting ends the wait at once, and the run
    // after it, with nothing of the reply written.
    if (int signal = platform::StopSignal(); signal != 0) {
      ctx.Out.PrintLine("Stopped by " + platform::SignalName(signal) +
                        " while waiting for the next MSGID serial; the request stays for the next run");
      ctx.StoppedWaiting = true;
      return ShortString<8>();
    }
    ctx.Clock.SleepHundredths(1);
  }
  ctx.LastMsgIdSerial = serial;

  ShortString<8> text = HexLong(serial);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 'A' && text[i] <= 'F') text[i] = static_cast<char>(text[i] - 'A' + 'a');
  }
  return text;
}

}  // namespace ravlen
