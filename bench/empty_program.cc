// The baseline of whole-program figures: a C++ program that starts, touches the standard
// library and ends.
#include <string>

int main(int argc, char**) {
  const std::string s(static_cast<std::size_t>(argc), 'x');
  return static_cast<int>(s.size()) - argc;
}
