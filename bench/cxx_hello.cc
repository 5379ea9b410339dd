// The start-up floor of `make bench`: a C++ program that says hello, built
// with the program's flags and linked with the shared C++ runtime.
#include <iostream>

int main() {
  std::cerr << "hello\n";
  return 0;
}
