/* What the floor programs of `make bench` (floors.c, squish_floors.c)
 * share: failing loudly, formatted strings, the clock, files and byte
 * buffers, medians and bests of repetitions, valgrind, a child's console.
 * Each includes it once, having defined BENCH_NAME (its name in messages).
 */
#ifndef RAVLEN_BENCH_BENCH_UTIL_H_
#define RAVLEN_BENCH_BENCH_UTIL_H_

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void die(const char *what) {
  fprintf(stderr, BENCH_NAME ": %s: %s\n", what, strerror(errno));
  exit(2);
}

static char *str(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *s = NULL;
  if (vasprintf(&s, fmt, ap) < 0) die("vasprintf");
  va_end(ap);
  return s;
}

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void write_file(const char *path, const void *data, size_t n) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) die(path);
  const char *p = data;
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) die(path);
    p += w;
    n -= (size_t)w;
  }
  if (close(fd) != 0) die(path);
}

/* A growable byte buffer. */
struct buf {
  char *p;
  size_t n, cap;
};

static void put(struct buf *b, const void *data, size_t n) {
  if (b->n + n > b->cap) {
    b->cap = (b->n + n) * 2 + 4096;
    b->p = realloc(b->p, b->cap);
    if (b->p == NULL) die("realloc");
  }
  memcpy(b->p + b->n, data, n);
  b->n += n;
}

static void put_u32(struct buf *b, uint32_t v) {
  unsigned char c[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)};
  put(b, c, 4);
}

/* At most this many repetitions of one measurement. */
enum { kMaxReps = 64 };

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double median_of(const double *v, int n) {
  double sorted[kMaxReps];
  if (n <= 0) return 0;
  memcpy(sorted, v, sizeof(double) * (size_t)n);
  qsort(sorted, (size_t)n, sizeof(double), by_value);
  return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

static double best_in(const double *v, int n) {
  double b = n > 0 ? v[0] : 0;
  for (int i = 1; i < n; ++i) b = v[i] < b ? v[i] : b;
  return b;
}

/* valgrind's path, or NULL when it is not installed. */
static const char *valgrind_path(void) {
  static const char *paths[] = {"/usr/bin/valgrind", "/usr/local/bin/valgrind", NULL};
  for (int i = 0; paths[i] != NULL; ++i) {
    if (access(paths[i], X_OK) == 0) return paths[i];
  }
  return NULL;
}

/* The console a child left in a file, as console_has last read it. */
static char console[1 << 16];

/* Whether the console a child left in the file holds the text. */
static int console_has(const char *path, const char *text) {
  FILE *f = fopen(path, "rb");
  if (f == NULL) return 0;
  size_t n = fread(console, 1, sizeof console - 1, f);
  console[n] = 0;
  fclose(f);
  return strstr(console, text) != NULL;
}

#endif /* RAVLEN_BENCH_BENCH_UTIL_H_ */
