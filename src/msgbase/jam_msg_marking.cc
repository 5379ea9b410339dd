// JamMsgBase: a request answered is deleted (DeleteMessage) or marked
// done (MarkDone).
#include <algorithm>

#include "msgbase/jam_msg_base.h"
#include "msgbase/jam_msg_internal.h"

namespace ravlen {

using namespace jam_msg;

platform::Status JamMsgBase::DeleteMessage() {
  std::int32_t number = current_;
  Unread();
  std::int64_t pos = PositionOf(number);
  if (pos < 0 || !index_[static_cast<std::size_t>(pos)].live()) {
    return OwnFailure(platform::kErrFileNotFound, kIndexExt);
  }
  const std::uint32_t offset = index_[static_cast<std::size_t>(pos)].HdrOffset;
  if (platform::Status e = Lock(); !e.ok()) return e;
  platform::Status code = CheckBeforeChange(pos);
  // Only the fixed part is rewritten, so only it is read again.
  MsgHeader h;
  std::string fixed;
  if (code.ok()) code = ReadAt(jhr_, offset, kFixedHeaderSize, &fixed);
  std::string_view unused;
  if (code.ok() && fixed.size() < kFixedHeaderSize) code = OwnFailure(platform::kErrBadOffset, kIndexExt);
  if (code.ok() && !ParseFixed(fixed, &h, &unused)) code = OwnFailure(platform::kErrBadSignature, kHeaderExt);
  const bool was_live = (h.Attribute & kMsgDeleted) == 0;
  if (code.ok() && was_live) {
    const std::string old_fixed = SerializeFixed(h, h.SubfieldLen);
    h.Attribute |= kMsgDeleted;
    h.TxtLen = 0;
    code = WriteRequestChange(jhr_, offset, SerializeFixed(h, h.SubfieldLen), old_fixed);
  }
  if (!code.ok()) {
    Unlock();
    return code;
  }
  // Deleted now; the index record and the counters follow.
  // Not flushed here: the header marked deleted already says it all; the
  // next flush of the index, or the close, takes it along.
  if (platform::Status e = WriteSynced(jdx_, static_cast<std::uint64_t>(pos) * kIndexRecordSize,
                                       SerializeIndexRecord(IndexRecord()), false);
      !e.ok()) {
    NotePending(e);
  }
  UpdateCounters(was_live ? -1 : 0);
  Unlock();
  index_[static_cast<std::size_t>(pos)] = IndexRecord();
  return {};
}

platform::Status JamMsgBase::MarkDone(std::int32_t number, std::uint16_t name_length) {
  if (number == msg_number_) Unread();
  std::int64_t pos = PositionOf(number);
  if (pos < 0 || !index_[static_cast<std::size_t>(pos)].live()) {
    return OwnFailure(platform::kErrFileNotFound, kIndexExt);
  }
  const IndexRecord old_rec = index_[static_cast<std::size_t>(pos)];
  const std::uint32_t offset = old_rec.HdrOffset;
  if (platform::Status e = Lock(); !e.ok()) return e;
  platform::Status code = CheckBeforeChange(pos);
  MsgHeader h;
  std::string raw;
  if (code.ok()) code = ReadHeader(offset, true, &h, &raw);
  // (The header's own MsgNum is not asked: a gateway was seen to write a
  // wrong one. The index record that points at it is what counts.)
  if (code.ok() && (h.Attribute & kMsgDeleted) != 0) code = OwnFailure(platform::kErrChangedMeanwhile, kHeaderExt);
  std::int64_t jhr_size = 0, jdt_size = 0;
  if (code.ok()) code = jhr_.Size(&jhr_size);
  if (code.ok()) code = jdt_.Size(&jdt_size);
  MsgHeader done = h;
  done.MsgNum = static_cast<std::uint32_t>(number);
  // The copy holds what the walk read of the message and no more: a header
  // that claims more than its files held then would take in the bytes
  // written behind it since (this run's reply among them).
  // Where the walk did not read it, no further than where this object's
  // own messages begin.
  const bool walked = walked_.number == number && walked_.offset == offset;
  if (walked) {
    raw.resize(std::min(raw.size(), walked_.subfield_bytes));
  } else if (own_jhr_start_ < static_cast<std::uint64_t>(offset) + kFixedHeaderSize + raw.size()) {
    raw.resize(own_jhr_start_ > offset + std::uint64_t{kFixedHeaderSize}
                   ? static_cast<std::size_t>(own_jhr_start_ - offset - kFixedHeaderSize)
                   : 0);
  }
  std::uint64_t text_room = 0;
  const std::uint64_t text_end = std::min<std::uint64_t>(static_cast<std::uint64_t>(jdt_size), own_jdt_start_);
  if (walked && walked_.text_read) {
    text_room = walked_.text_len;
  } else if (text_end > h.TxtOffset) {
    text_room = text_end - h.TxtOffset;
  }
  done.TxtLen = static_cast<std::uint32_t>(std::min<std::uint64_t>(h.TxtLen, text_room));
  if (done.TxtLen == 0) done.TxtOffset = 0;
  ParseSubfields(raw, &done.Subfields);
  // Only the kinds the format defines are copied: a writer that claimed
  // more subfield bytes than it wrote leaves the next header's bytes to be
  // read as subfields of unknown kinds.
  std::erase_if(done.Subfields, [](const Subfield& f) { return !IsKnownSubfield(f.LoId); });
  std::string receiver;
  if (code.ok()) {
    auto it = std::find_if(done.Subfields.begin(), done.Subfields.end(),
                           [](const Subfield& f) { return f.LoId == kReceiverName; });
    if (it == done.Subfields.end()) {
      Subfield f;
      f.LoId = kReceiverName;
      it = done.Subfields.insert(done.Subfields.begin(), std::move(f));
    }
    it->Data = (it->Data.substr(0, name_length) + std::string(kDoneMark)).substr(0, kLongestName);
    receiver = it->Data;
    code = WriteSynced(jhr_, static_cast<std::uint64_t>(jhr_size), done.Serialize());
  }
  const IndexRecord rec{Crc(receiver), static_cast<std::uint32_t>(jhr_size)};
  if (code.ok()) {
    code = WriteRequestChange(jdx_, static_cast<std::uint64_t>(pos) * kIndexRecordSize, SerializeIndexRecord(rec),
                              SerializeIndexRecord(old_rec));
  }
  if (!code.ok()) {
    Unlock();
    return code;
  }
  index_[static_cast<std::size_t>(pos)] = rec;
  // The old copy is garbage now; marked so, with no text of its own, so
  // that tools that walk the header file or pack the base pass over it.
  h.Attribute |= kMsgDeleted;
  h.TxtLen = 0;
  if (platform::Status e = WriteSynced(jhr_, offset, SerializeFixed(h, h.SubfieldLen)); !e.ok()) NotePending(e);
  UpdateCounters(0);
  Unlock();
  return {};
}
}  // namespace ravlen
