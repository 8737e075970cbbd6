#include "Lz.h"
#include "LzStream.h"

#include <memory>

namespace lz {

using namespace detail;

namespace {

class TExpander {
 public:
  TExpander(TByteSource& in, TWriter& out, uint32_t expected)
      : In(in), Out(out), Expected(expected) {
    Window.fill(WindowFill);
  }

  TResult Run() {
    const TStatus s = Decode();
    // What was decoded before a failure still goes out, so Written tells
    // the caller how far the stream was good.
    if (!Out.Flush() && s == TStatus::Ok) return {TStatus::WriteError, Out.Written()};
    return {s, Out.Written()};
  }

 private:
  TStatus Decode() {
    for (;;) {
      int control = In.Next();
      if (control < 0) return Ended(control);
      for (int bit = 0; bit < 8; ++bit, control >>= 1) {
        const int b0 = In.Next();
        if (b0 < 0) return Ended(b0);
        if (control & 1) {
          if (!Emit(static_cast<uint8_t>(b0))) return Failure;
          continue;
        }
        const int b1 = In.Next();
        if (b1 < 0) return b1 == InputError ? TStatus::ReadError : TStatus::Damaged;  // half a match
        if (!Copy(size_t(b0) | (size_t(b1) & 0xF0) << 4, (size_t(b1) & 0x0F) + MinMatch))
          return Failure;
      }
    }
  }

  // The stream may stop after any whole token; it is complete only if it
  // gave exactly the promised length.
  TStatus Ended(int why) const {
    if (why == InputError) return TStatus::ReadError;
    return Produced == Expected ? TStatus::Ok : TStatus::Damaged;
  }

  // Byte by byte, so a source that overlaps the write position repeats what
  // this very copy has just written.
  bool Copy(size_t from, size_t len) {
    for (size_t i = 0; i < len; ++i)
      if (!Emit(Window[(from + i) & WindowMask])) return false;
    return true;
  }

  bool Emit(uint8_t b) {
    if (Produced == Expected) {  // longer than the header says
      Failure = TStatus::Damaged;
      return false;
    }
    if (!Out.Put(b)) {
      Failure = TStatus::WriteError;
      return false;
    }
    Window[Cursor] = b;
    Cursor = (Cursor + 1) & WindowMask;
    ++Produced;
    return true;
  }

  TByteSource& In;
  TByteSink Out;
  const uint64_t Expected;
  uint64_t Produced = 0;
  std::array<uint8_t, WindowSize> Window;
  size_t Cursor = WindowStart;
  TStatus Failure = TStatus::Ok;
};

TResult ExpandFrom(TByteSource& in, TWriter& out, uint32_t expectedLength) {
  auto expander = std::make_unique<TExpander>(in, out, expectedLength);
  return expander->Run();
}

}  // namespace

TResult ExpandBody(TReader& in, TWriter& out, uint32_t expectedLength) {
  auto source = std::make_unique<TByteSource>(in);
  return ExpandFrom(*source, out, expectedLength);
}

TResult Expand(TReader& in, TWriter& out) {
  auto source = std::make_unique<TByteSource>(in);
  uint8_t raw[HeaderSize];
  const size_t got = source->Take(raw, HeaderSize);
  if (source->Failed()) return {TStatus::ReadError, 0};
  THeader header;
  if (!ParseHeader(raw, got, header)) return {TStatus::Damaged, 0};
  return ExpandFrom(*source, out, header.Length);
}

}  // namespace lz
