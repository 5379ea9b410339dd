// SquishMsgBase: deleting a request as the base's tools kill a message, and
// marking it done (the order of the writes is said in squish_msg_base.h).
#include "msgbase/squish_msg_base.h"

namespace ravlen {

namespace {

using namespace squish;

}  // namespace

platform::Status SquishMsgBase::DeleteMessage() {
  const std::int32_t number = current_;
  Unread();
  if (EntryOf(number) == nullptr) return Fail(platform::kErrFileNotFound, kIndexExt);
  if (platform::Status e = Lock(); !e.ok()) return e;
  platform::Status code = RefreshForChange();
  const Entry entry = entries_[static_cast<std::size_t>(number - 1)];  // its offset as read again
  if (code.ok() && entry.Offset == 0) code = Fail(platform::kErrChangedMeanwhile, kIndexExt);  // not written yet
  std::int64_t place = code.ok() ? DiskPlaceOf(entry, &code) : -1;
  FrameHeader frame;
  if (code.ok()) code = ReadFrame(entry.Offset, &frame);
  if (code.ok() && (frame.Id != kFrameId || frame.FrameType != kFrameMessage)) {
    code = Fail(platform::kErrChangedMeanwhile, kDataExt);
  }
  // The frame before it, by its back link when the frame there points at
  // it, else by a walk of the chain (a change cut short may have left a
  // back link behind).
  std::uint32_t pred = frame.Prev, last = base_.LastFrame;
  bool on_chain = true;
  if (code.ok()) {
    FrameHeader p;
    bool linked = pred == 0 ? base_.FirstFrame == entry.Offset
                            : ReadFrame(pred, &p).ok() && p.Id == kFrameId && p.Next == entry.Offset;
    if (!linked) code = FindPredecessor(entry.Offset, &pred, &on_chain, &last);
  }
  if (!code.ok()) {
    Unlock();
    return code;
  }
  const BaseHeader old = base_;

  // (1) The chain past it, the back link first, its ends in the header
  // too: the base's tools, which read the messages in turn along the
  // chain, pass it by, while the index still names it. A stop here leaves a
  // request that waits, and its next deletion finds it off the chain.
  BaseHeader unlinked = old;
  if (old.FirstFrame == entry.Offset) unlinked.FirstFrame = on_chain ? frame.Next : old.FirstFrame;
  if (old.LastFrame == entry.Offset) unlinked.LastFrame = on_chain ? pred : last;
  const bool ends_move = unlinked.FirstFrame != old.FirstFrame || unlinked.LastFrame != old.LastFrame;
  if (on_chain && frame.Next != 0) code = WriteLink(frame.Next, 8, pred);
  if (code.ok() && on_chain && pred != 0) code = WriteLink(pred, 4, frame.Next);
  if (code.ok() && ends_move) code = WriteBase(unlinked);
  // Puts it back on the chain, in the reverse order, as far as it goes (a
  // back link to it while the frame before does not point at it would
  // have a later deletion relink the wrong frame).
  auto relink = [&] {
    platform::Status back;
    if (ends_move) back = WriteBase(old);
    if (back.ok() && on_chain && pred != 0) back = WriteLink(pred, 4, entry.Offset);
    if (back.ok() && on_chain && frame.Next != 0) back = WriteLink(frame.Next, 8, entry.Offset);
    back.IgnoreError();  // what is not put back is a request off the chain, which waits
  };
  if (!code.ok()) {
    relink();
    Unlock();
    return code;  // not deleted
  }

  // (2) The index records after it one place down, the last slot blank:
  // this deletes it for every reader.
  const auto p = static_cast<std::size_t>(place);
  std::string tail, old_tail;
  for (std::size_t i = p + 1; i < disk_index_.size(); ++i) tail += disk_index_[i].Serialize();
  tail += kEmptyRecord.Serialize();
  for (std::size_t i = p; i < disk_index_.size(); ++i) old_tail += disk_index_[i].Serialize();
  code = WriteSynced(sqi_, static_cast<std::uint64_t>(p) * kIndexRecordSize, tail);
  if (!code.ok()) {
    if (WriteSynced(sqi_, static_cast<std::uint64_t>(p) * kIndexRecordSize, old_tail).ok()) {
      relink();
      Unlock();
      return code;  // not deleted
    }
    // Maybe deleted: it counts as made, since the worst it can do is have
    // the request answered again; the failure is told at the end, and the
    // rest is left for the next change (FinishCutDeletion).
    NotePending(code);
    disk_index_.clear();
    entries_[static_cast<std::size_t>(number - 1)].Live = false;
    chains_checked_ = false;
    Unlock();
    return {};
  }
  entries_[static_cast<std::size_t>(number - 1)].Live = false;
  disk_index_.erase(disk_index_.begin() + static_cast<std::ptrdiff_t>(p));
  // Deleted now; the counts and the free chain follow, each failure kept
  // for CloseArea. A stop between them leaves a frame that no chain or
  // index record reaches (room, no message) and a blank record within the
  // count, which the tools read as no message and the next change removes.
  // (3) The counts.
  platform::Status step;
  BaseHeader next = unlinked;
  next.NumMsg = next.HighMsg = old.NumMsg - 1;
  step = WriteBase(next);
  // (4) The frame made free, at the end of the free chain.
  if (step.ok()) {
    FrameHeader free = frame;
    free.Next = 0;
    free.Prev = old.LastFree;
    free.MsgLen = free.CtrlLen = 0;
    free.FrameType = kFrameFree;
    step = WriteSynced(sqd_, entry.Offset, free.Serialize());
  }
  bool linked = false;
  if (step.ok() && old.LastFree != 0) {
    step = WriteLink(old.LastFree, 4, entry.Offset);
    linked = true;
  }
  // (5) The free chain's ends.
  if (step.ok()) {
    BaseHeader freed = next;
    if (freed.FirstFree == 0) freed.FirstFree = entry.Offset;
    freed.LastFree = entry.Offset;
    step = WriteBase(freed);
  }
  if (!step.ok() && linked && WriteBase(next).ok()) {
    // The free chain ends where its header says again: the frame is room
    // that no chain reaches (its failure is told all the same).
    WriteLink(old.LastFree, 4, 0).IgnoreError();
  }
  if (!step.ok()) {
    NotePending(step);
    chains_checked_ = false;  // walked again before the next change
  }
  Unlock();
  return {};
}

platform::Status SquishMsgBase::MarkDone(std::int32_t number, std::uint16_t name_length) {
  if (number == msg_number_) Unread();
  const Entry* found = EntryOf(number);
  if (found == nullptr) return Fail(platform::kErrFileNotFound, kIndexExt);
  if (platform::Status e = Lock(); !e.ok()) return e;
  platform::Status code = RefreshForChange();
  const Entry entry = entries_[static_cast<std::size_t>(number - 1)];  // its offset as read again
  if (code.ok() && entry.Offset == 0) code = Fail(platform::kErrChangedMeanwhile, kIndexExt);  // not written yet
  std::int64_t place = code.ok() ? DiskPlaceOf(entry, &code) : -1;
  std::string bytes;
  const std::uint64_t header_at = static_cast<std::uint64_t>(entry.Offset) + kFrameHeaderSize;
  if (code.ok()) code = ReadAt(sqd_, entry.Offset, kFrameHeaderSize + kMsgHeaderSize, &bytes);
  FrameHeader frame;
  MsgHeader h;
  if (code.ok() && (!ParseFrameHeader(bytes, &frame) || frame.Id != kFrameId || frame.FrameType != kFrameMessage ||
                    !ParseMsgHeader(std::string_view(bytes).substr(kFrameHeaderSize), &h) || h.Uid != entry.Uid)) {
    code = Fail(platform::kErrChangedMeanwhile, kDataExt);
  }
  if (!code.ok()) {
    Unlock();
    return code;
  }
  // The index record's hash first, then the To field in place: the name
  // decides (the hash is a filter), so a stop between the two leaves a
  // request that waits, whose next mark sets both right.
  const std::string old_field = bytes.substr(kFrameHeaderSize + kMsgTo, kNameField);
  std::string to = (h.To.substr(0, name_length) + std::string(kDoneMark)).substr(0, kNameField - 1);
  std::string field = to;
  field.resize(kNameField, '\0');
  IndexRecord& record = disk_index_[static_cast<std::size_t>(place)];
  const IndexRecord old_record = record;
  const std::uint64_t record_at = static_cast<std::uint64_t>(place) * kIndexRecordSize;
  record.Hash = IndexHash(to, h.Attr);
  code = WriteSynced(sqi_, record_at, record.Serialize());
  if (code.ok()) {
    code = WriteSynced(sqd_, header_at + kMsgTo, field);
    if (!code.ok() && !WriteSynced(sqd_, header_at + kMsgTo, old_field).ok()) {
      // The mark may stand: it counts as made, and the failure is told at
      // the end.
      NotePending(code);
      Unlock();
      return {};
    }
  }
  if (!code.ok()) {
    // Not marked; the hash as it was, as far as it goes (the name decides).
    record = old_record;
    WriteSynced(sqi_, record_at, record.Serialize()).IgnoreError();
  }
  Unlock();
  return code;
}

}  // namespace ravlen
