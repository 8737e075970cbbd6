// A program with one deliberate fault per argument, built only with the sanitizers: the test beside it
// proves that each sanitizer's report ends the process with a failure, so no report can pass unseen.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile int Sink;

int HeapOverflow() {
  int* p = new int[4];
  Sink = 3;
  int v = p[Sink + 1];
  delete[] p;
  return v;
}

int UseAfterFree() {
  int* p = new int[4]();
  delete[] p;
  return p[Sink];
}

int SignedOverflow() {
  int big = INT_MAX - Sink;
  return big + 1;
}

int Leak() {
  char* p = static_cast<char*>(std::malloc(100));
  std::memset(p, 1, 100);
  p = nullptr;
  return 0;
}

int Misaligned() {
  alignas(8) char buffer[16] = {};
  int* p = reinterpret_cast<int*>(buffer + 1 + Sink);
  return *p;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc > 1 ? argv[1] : "";
  int result = 0;
  if (kind == "heap-overflow") result = HeapOverflow();
  else if (kind == "use-after-free") result = UseAfterFree();
  else if (kind == "signed-overflow") result = SignedOverflow();
  else if (kind == "leak") result = Leak();
  else if (kind == "misaligned") result = Misaligned();
  else if (kind != "none") return 2;
  std::printf("%d\n", result & 0);
  return 0;
}
