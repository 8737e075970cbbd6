// The exact longest match at every position, for the packer's smallest parse. Internal to the codec.
//
// The positions of the last window live in binary search trees, one per hash of their first three bytes,
// ordered by the MaxMatch bytes that begin at each position. Every new position becomes the root of its tree:
// the search for its longest match walks down from the old root, splitting the tree into the positions that
// sort before it and those that sort after, which become its two subtrees. So a node is always newer than
// everything below it, and the walk stops at the first node out of the window with nothing in the window
// lost. A position that equals an older one over all MaxMatch bytes takes its place, since it is as good a
// source and nearer. No depth limit: the match found is the longest there is, as a search of every earlier
// position in the window would find.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "lz/LzStream.h"

namespace lz::detail {

class TTreeMatchFinder {
 public:
  using TPos = int32_t;
  // Every key is this long; the caller caps a match at the bytes it has.
  static constexpr size_t Key = MaxMatch;
  // Bytes the finder may read past the key of the last position.
  static constexpr size_t Slack = 8;
  // Sources at most this far back: a source one full window back is the very slot the expander is about to
  // overwrite.
  static constexpr TPos MaxDistance = TPos(WindowSize - 1);

  TTreeMatchFinder() : FHead(new TPos[HeadSize]) { Reset(); }

  // Forgets every position (before a new buffer).
  void Reset() {
    for (size_t i = 0; i < HeadSize; ++i) FHead[i] = None;
  }

  // Adds position p of buf, whose Key + Slack bytes from p on must be readable, and returns the length (0, or
  // 3 .. Key) of the longest match of those Key bytes among the positions added before it that are at most
  // MaxDistance back; `from` is then the nearest position with that match. Positions must be added in
  // increasing order, without gaps.
  size_t Insert(const uint8_t* buf, TPos p, TPos& from) {
    const uint8_t* const cur = buf + p;
    const size_t h = Hash(cur);
    TPos cand = FHead[h];
    FHead[h] = p;
    TPos* less = &FSon[Slot(p) * 2];      // where the next node before p goes
    TPos* more = &FSon[Slot(p) * 2 + 1];  // where the next node after p goes
    size_t lessLen = 0, moreLen = 0;      // bytes every node below shares with p
    size_t best = 0;
    for (;;) {
      if (p - cand > MaxDistance) {
        *less = *more = None;
        break;
      }
      const uint8_t* const at = buf + cand;
      TPos* const pair = &FSon[Slot(cand) * 2];
      const size_t len = Agree(at, cur, lessLen < moreLen ? lessLen : moreLen);
      if (len > best) {
        best = len;
        from = cand;
      }
      if (len == Key) {  // p takes cand's place in the tree
        *less = pair[0];
        *more = pair[1];
        break;
      }
      if (at[len] < cur[len]) {
        *less = cand;
        less = pair + 1;
        cand = *less;
        lessLen = len;
      } else {
        *more = cand;
        more = pair;
        cand = *more;
        moreLen = len;
      }
    }
    return best >= MinMatch ? best : 0;
  }

 private:
  static constexpr unsigned HashBits = 14;
  static constexpr size_t HeadSize = size_t(1) << HashBits;
  // Far enough back to be out of every window, and no overflow in p - None.
  static constexpr TPos None = -(TPos(1) << 30);

  static size_t Slot(TPos p) { return size_t(p) & WindowMask; }

  static size_t Hash(const uint8_t* p) {
    const uint32_t key = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return (key * 2654435761u) >> (32 - HashBits);
  }

  static uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }

  // The first index at or after `len` where a and b differ, or Key.
  static size_t Agree(const uint8_t* a, const uint8_t* b, size_t len) {
    while (len < Key) {
      const uint64_t x = Load64(a + len) ^ Load64(b + len);
      if (x != 0) {
        len += size_t(__builtin_ctzll(x) >> 3);
        return len < Key ? len : Key;
      }
      len += 8;
    }
    return Key;
  }

  std::unique_ptr<TPos[]> FHead;
  TPos FSon[2 * WindowSize];  // the two subtrees of each position, by window slot
};

}  // namespace lz::detail
