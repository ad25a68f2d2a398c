// The launcher never throws and cannot recover from running out of memory, so the C++
// runtime's exception machinery is dead weight in the image. These definitions replace
// the runtime's own, which would pull in exception objects, unwinding and the symbol
// demangler (more than the launcher itself); each one ends the process instead of
// throwing. Should the code come to need another of libstdc++'s __throw_ helpers, the
// link fails with duplicate symbols: add that helper here.
#include <cstddef>
#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  std::abort();
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

#if defined(__GLIBCXX__)

namespace std {
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_function_call() { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
}  // namespace std

#endif
