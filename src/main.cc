#include <cstdio>

int main() {
  std::puts("Kestrune Data Scanner v1.0.0");
  return 0;
}
