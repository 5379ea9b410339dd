/* The speed table of `make bench`: the built ravlen against the floors that
 * no program doing its job can beat, side by side in one run.
 *
 *   floors RAVLEN_BINARY [SOURCE_DIR]
 *                                builds the scenarios in a scratch folder,
 *                                runs everything and prints the table (the
 *                                example node is taken from SOURCE_DIR's
 *                                examples/node)
 *   floors --whole DIR           floor: open and read every *.msg whole
 *   floors --header DIR          floor: open and read each 190-byte header
 *   floors --jam STEM            floor: read a JAM base's index and header
 *                                file once, each whole
 *   floors --durable NODE N      floor: the durable minimum of the first N
 *                                requests of a node (floor_durable), paced
 *                                one request a hundredth of a second as the
 *                                program's serials are; prints their CPU
 *                                time in microseconds
 *   floors --jam-durable STEM N  the same for the first N requests of a JAM
 *                                base (floor_jam_durable)
 *   floors --make KIND NODE      makes one scenario's node folder (busy,
 *                                mixed, scan, jam, big, big-request) for
 *                                profiling
 *
 * Every program is measured as a child process (wall time, user + system
 * CPU time and peak resident size from wait4), on a warm page cache, in
 * alternating repetitions: the program and its floor take turns, so that a
 * busy moment of the machine hits both alike. The table gives the median
 * and the best of the repetitions, and the ratio of the medians. A scan's
 * floor only reads; a request's floor does the program's durable sequence
 * (every flush the program makes) at the program's pace. Where valgrind is
 * installed, the instructions of a run are counted too (callgrind), which
 * the machine's load does not move. crashmail's walk of the same folder as
 * its netmail area (SCAN) is measured too when crashmail is installed.
 */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define BENCH_NAME "floors"
#include "bench_util.h"

/* ------------------------------------------------------------ helpers */

static int is_msg_name(const char *name) {
  size_t n = strlen(name);
  return n > 4 && strcasecmp(name + n - 4, ".msg") == 0;
}

static void remove_tree(const char *path) {
  char *cmd = str("rm -rf '%s'", path);
  if (system(cmd) != 0) fprintf(stderr, "floors: could not remove %s\n", path);
  free(cmd);
}

static void puts_(struct buf *b, const char *s) { put(b, s, strlen(s)); }

static void putf(struct buf *b, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *s = NULL;
  if (vasprintf(&s, fmt, ap) < 0) die("vasprintf");
  va_end(ap);
  puts_(b, s);
  free(s);
}

/* ------------------------------------------------------------ the floors */

/* Opens and reads every *.msg of the folder whole, once. */
static int floor_whole(const char *dir) {
  DIR *d = opendir(dir);
  if (d == NULL) die(dir);
  static char block[65536];
  long files = 0;
  for (struct dirent *e; (e = readdir(d)) != NULL;) {
    if (!is_msg_name(e->d_name)) continue;
    int fd = openat(dirfd(d), e->d_name, O_RDONLY);
    if (fd < 0) continue;
    while (read(fd, block, sizeof block) > 0) {
    }
    close(fd);
    ++files;
  }
  closedir(d);
  return files > 0 ? 0 : 1;
}

/* Opens every *.msg and reads its 190-byte header. */
static int floor_header(const char *dir) {
  DIR *d = opendir(dir);
  if (d == NULL) die(dir);
  char header[190];
  long files = 0;
  for (struct dirent *e; (e = readdir(d)) != NULL;) {
    if (!is_msg_name(e->d_name)) continue;
    int fd = openat(dirfd(d), e->d_name, O_RDONLY);
    if (fd < 0) continue;
    if (read(fd, header, sizeof header) < 0) die(e->d_name);
    close(fd);
    ++files;
  }
  closedir(d);
  return files > 0 ? 0 : 1;
}

static double cpu_of(const struct rusage *u) {
  return (double)(u->ru_utime.tv_sec + u->ru_stime.tv_sec) +
         (double)(u->ru_utime.tv_usec + u->ru_stime.tv_usec) / 1e6;
}

static int by_number(const void *a, const void *b) {
  int x = *(const int *)a, y = *(const int *)b;
  return (x > y) - (x < y);
}

/* The least a program must do on the disk for one accepted request, done
 * for the first n requests (messages to "RAVLEN") of a node's netmail
 * folder, in the program's order: write the new segment whole into a new
 * file, flush it, rename it over pnt.seg and flush the node's folder;
 * create the reply in the netmail folder, write it, flush it, rename it to
 * the next free number without replacing and flush the netmail folder;
 * only then delete the request. The last deletion is flushed with the
 * netmail folder once more at the end. The same files in the same folders
 * as the program's run, so the file system does the same work. A request
 * whose subject is no password ("help", a wrong one) changes no segment:
 * it gets its reply only. Request i starts no earlier than i hundredths of
 * a second after the first, as the program's MSGID serials allow. Prints
 * the CPU time of the n requests in microseconds. */
static void pace(double start, int i) {
  double until = start + i / 100.0;
  for (double t = now_s(); t < until; t = now_s()) {
    struct timespec d = {0, (long)((until - t) * 1e9)};
    nanosleep(&d, NULL);
  }
}

static int floor_durable(const char *node, int n) {
  char *seg = str("%s/pnt.seg", node);
  char *netmail = str("%s/netmail", node);
  int fd = open(seg, O_RDONLY);
  if (fd < 0) die(seg);
  struct stat st;
  if (fstat(fd, &st) != 0) die(seg);
  char *text = malloc((size_t)st.st_size + 1);
  if (read(fd, text, (size_t)st.st_size) != st.st_size) die(seg);
  close(fd);

  /* The requests, in number order, and the highest number. */
  int *requests = malloc(sizeof(int) * 40000);
  char *segment_change = calloc(32768, 1);
  int count = 0, highest = 0;
  DIR *d = opendir(netmail);
  if (d == NULL) die(netmail);
  for (struct dirent *e; (e = readdir(d)) != NULL;) {
    if (!is_msg_name(e->d_name)) continue;
    int number = atoi(e->d_name);
    if (number > highest) highest = number;
    char header[190] = {0};
    int m = openat(dirfd(d), e->d_name, O_RDONLY);
    if (m < 0) continue;
    if (read(m, header, sizeof header) == (ssize_t)sizeof header && strcmp(header + 36, "RAVLEN") == 0 &&
        count < 40000) {
      requests[count++] = number;
      if (number >= 0 && number < 32768) segment_change[number] = strncmp(header + 72, "PW", 2) == 0;
    }
    close(m);
  }
  closedir(d);
  qsort(requests, (size_t)count, sizeof(int), by_number);
  if (count < n) n = count;

  char reply[600];
  memset(reply, 'r', sizeof reply);
  int dfd = open(node, O_RDONLY | O_DIRECTORY);
  if (dfd < 0) die(node);
  int nfd = open(netmail, O_RDONLY | O_DIRECTORY);
  if (nfd < 0) die(netmail);
  char *tmp = str("%s/pnt.se", node);
  char *rtmp = str("%s/reply.tmp", netmail);

  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  double start = now_s();
  for (int i = 0; i < n; ++i) {
    pace(start, i);
    if (requests[i] < 32768 && segment_change[requests[i]]) {
      fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) die(tmp);
      if (write(fd, text, (size_t)st.st_size) != st.st_size) die(tmp);
      if (fsync(fd) != 0) die(tmp);
      close(fd);
      if (rename(tmp, seg) != 0) die(seg);
      if (fsync(dfd) != 0) die(node);
    }
    fd = open(rtmp, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) die(rtmp);
    if (write(fd, reply, sizeof reply) != (ssize_t)sizeof reply) die(rtmp);
    if (fsync(fd) != 0) die(rtmp);
    close(fd);
    char *msg = str("%s/%d.msg", netmail, highest + 1 + i);
    if (renameat2(AT_FDCWD, rtmp, AT_FDCWD, msg, RENAME_NOREPLACE) != 0) die(msg);
    free(msg);
    if (fsync(nfd) != 0) die(netmail);
    char *req = str("%s/%d.msg", netmail, requests[i]);
    if (unlink(req) != 0) die(req);
    free(req);
  }
  if (fsync(nfd) != 0) die(netmail);
  getrusage(RUSAGE_SELF, &after);
  printf("%.0f\n", (cpu_of(&after) - cpu_of(&before)) * 1e6);
  return 0;
}

static void make_node(const char *node, int seg_lines, int passwords);

/* Reads a JAM base's index and then its header file, each whole: what a
 * scan of the base cannot do without. */
static int floor_jam(const char *stem) {
  char block[1 << 16];
  long bytes = 0;
  const char *exts[2] = {".jdx", ".jhr"};
  for (int i = 0; i < 2; ++i) {
    char *path = str("%s%s", stem, exts[i]);
    int fd = open(path, O_RDONLY);
    if (fd < 0) die(path);
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) bytes += n;
    close(fd);
    free(path);
  }
  return bytes > 1024 ? 0 : 1;
}

/* The durable minimum of the first n requests of a JAM base, after reading
 * its index and header file once: for each request, in the program's
 * order, the reply's text appended to .jdt, its header to .jhr and its
 * index record to .jdx, each flushed before the next, the base header's
 * count rewritten, then the request's header marked and flushed; paced as
 * floor_durable is. Prints the CPU time in microseconds. */
static int floor_jam_durable(const char *stem, int n) {
  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  if (floor_jam(stem) != 0) return 1;
  const char *exts[3] = {".jdt", ".jhr", ".jdx"};
  int fds[3];
  for (int k = 0; k < 3; ++k) {
    char *path = str("%s%s", stem, exts[k]);
    fds[k] = open(path, O_RDWR);
    if (fds[k] < 0) die(path);
    free(path);
  }
  char text[600], head[250], record[8] = {0};
  memset(text, 't', sizeof text);
  memset(head, 'h', sizeof head);
  double start = now_s();
  for (int i = 0; i < n; ++i) {
    pace(start, i);
    const char *bytes[3] = {text, head, record};
    const size_t sizes[3] = {sizeof text, sizeof head, sizeof record};
    for (int k = 0; k < 3; ++k) {
      off_t end = lseek(fds[k], 0, SEEK_END);
      if (pwrite(fds[k], bytes[k], sizes[k], end) != (ssize_t)sizes[k] || fsync(fds[k]) != 0) die(exts[k]);
    }
    uint32_t count = (uint32_t)i;
    if (pwrite(fds[1], &count, 4, 12) != 4) die(".jhr");
    if (pwrite(fds[1], &count, 4, 1024 + 100 * (off_t)i) != 4 || fsync(fds[1]) != 0) die(".jhr");
  }
  for (int k = 0; k < 3; ++k) close(fds[k]);
  getrusage(RUSAGE_SELF, &after);
  printf("%.0f\n", (cpu_of(&after) - cpu_of(&before)) * 1e6);
  return 0;
}

/* ------------------------------------------------------------ JAM bases */

static void put_sub(struct buf *b, unsigned id, const char *data) {
  unsigned char head[4] = {(unsigned char)id, (unsigned char)(id >> 8), 0, 0};
  put(b, head, 4);
  put_u32(b, (uint32_t)strlen(data));
  puts_(b, data);
}

static uint32_t jam_crc(const char *s) {
  uint32_t crc = 0xFFFFFFFFu;
  for (; *s; ++s) {
    crc ^= (unsigned char)tolower((unsigned char)*s);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

/* A JAM base of `messages` messages as a tosser writes them, every
 * (messages / requests)-th a help request of one of points 1, 3, 5, ...,
 * the others to the sysop. */
static void make_jam_base(const char *stem, int messages, int requests) {
  struct buf jhr = {0}, jdt = {0}, jdx = {0}, sub = {0}, text = {0};
  puts_(&jhr, "JAM");
  put(&jhr, "", 1);
  put_u32(&jhr, 1798070400u);
  put_u32(&jhr, 1);
  put_u32(&jhr, (uint32_t)messages);
  put_u32(&jhr, 0xFFFFFFFFu);
  put_u32(&jhr, 1);
  for (int i = 0; i < 1000; ++i) put(&jhr, "", 1);
  int every = requests > 0 ? messages / requests : messages + 1, made = 0;
  for (int n = 1; n <= messages; ++n) {
    int request = n % every == 0 && made < requests;
    char from[32], orig[32], line[128];
    int point = request ? 2 * made + 1 : 3;
    snprintf(from, sizeof from, request ? "Point %d" : "Joe Point", point);
    snprintf(orig, sizeof orig, "2:5020/1042.%d", point);
    const char *to = request ? "RAVLEN" : "SysOp";
    sub.n = text.n = 0;
    put_sub(&sub, 2, from);
    put_sub(&sub, 3, to);
    put_sub(&sub, 6, request ? "help" : "Hello there");
    put_sub(&sub, 0, orig);
    put_sub(&sub, 1, "2:5020/1042");
    snprintf(line, sizeof line, "2:5020/1042.%d %08x", point, n);
    put_sub(&sub, 4, line);
    put_sub(&sub, 2000, "CHRS: CP866 2");
    snprintf(line, sizeof line, "Hello,\rthis is message %d, an ordinary one.\r--- tosser\r", n);
    puts_(&text, line);
    uint32_t offset = (uint32_t)jhr.n;
    puts_(&jhr, "JAM");
    put(&jhr, "", 1);
    unsigned char rev[4] = {1, 0, 0, 0};
    put(&jhr, rev, 4);
    put_u32(&jhr, (uint32_t)sub.n);
    uint32_t fields[16] = {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 1798150740u, 0, 1798150740u, (uint32_t)n,
                           0x02000014u, 0, (uint32_t)jdt.n, (uint32_t)text.n, 0xFFFFFFFFu, 0};
    for (int i = 0; i < 16; ++i) put_u32(&jhr, fields[i]);
    put(&jhr, sub.p, sub.n);
    put(&jdt, text.p, text.n);
    put_u32(&jdx, jam_crc(to));
    put_u32(&jdx, offset);
    made += request;
  }
  char *p = str("%s.jhr", stem);
  write_file(p, jhr.p, jhr.n);
  free(p);
  p = str("%s.jdt", stem);
  write_file(p, jdt.p, jdt.n);
  free(p);
  p = str("%s.jdx", stem);
  write_file(p, jdx.p, jdx.n);
  free(p);
  p = str("%s.jlr", stem);
  write_file(p, "", 0);
  free(p);
  free(jhr.p);
  free(jdt.p);
  free(jdx.p);
  free(sub.p);
  free(text.p);
}

/* A node whose netmail is a JAM base in netmail/base. */
static void make_jam_node(const char *node, int messages, int requests) {
  make_node(node, 20, 2 * requests + 2);
  char *cfg = str("%s/ravlen.cfg", node);
  FILE *f = fopen(cfg, "ab");
  if (f == NULL) die(cfg);
  fprintf(f, "MAIL %s/netmail/base\r\nMAILTYPE JAM\r\n", node);
  fclose(f);
  free(cfg);
  char *stem = str("%s/netmail/base", node);
  make_jam_base(stem, messages, requests);
  free(stem);
}

/* ------------------------------------------------------------ running a child */

struct run {
  double wall, cpu;
  long rss_kb;
  int code;
};

/* Runs argv in dir with stderr (and stdout) into out_path; stdout is
 * captured into captured when that is not null. */
static struct run run_child(char *const argv[], const char *dir, const char *out_path, char *captured,
                            size_t cap) {
  int pipefd[2] = {-1, -1};
  if (captured != NULL && pipe(pipefd) != 0) die("pipe");
  struct run r = {0, 0, 0, -1};
  /* A child's peak resident size counts what it had before its exec: the
   * pages of this process that the fork copied. The heap that made a
   * scenario (a JAM base of 20,000 messages leaves several megabytes free
   * here) goes back to the system first, so that the peak is the child's. */
  malloc_trim(0);
  double start = now_s();
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    int fd = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 2);
      if (captured == NULL) dup2(fd, 1);
    }
    if (captured != NULL) dup2(pipefd[1], 1);
    if (dir != NULL && chdir(dir) != 0) _exit(126);
    execvp(argv[0], argv);
    _exit(127);
  }
  size_t got = 0;
  if (captured != NULL) {
    close(pipefd[1]);
    ssize_t k;
    while ((k = read(pipefd[0], captured + got, cap - 1 - got)) > 0) got += (size_t)k;
    captured[got] = 0;
    close(pipefd[0]);
  }
  int status = 0;
  struct rusage u;
  if (wait4(pid, &status, 0, &u) < 0) die("wait4");
  r.wall = now_s() - start;
  r.cpu = cpu_of(&u);
  r.rss_kb = u.ru_maxrss;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

static struct run best_of(struct run a, struct run b) {
  struct run r = a;
  if (b.wall < r.wall) r.wall = b.wall;
  if (b.cpu < r.cpu) r.cpu = b.cpu;
  if (b.rss_kb > r.rss_kb) r.rss_kb = b.rss_kb;
  if (b.code != a.code) r.code = -2;
  return r;
}

static char *self_path;

static struct run run_floor(const char *mode, const char *dir, int times, const char *scratch) {
  char *argv[] = {self_path, (char *)mode, (char *)dir, NULL};
  char *out = str("%s/floor.out", scratch);
  struct run best = run_child(argv, NULL, out, NULL, 0); /* warms the cache */
  for (int i = 0; i < times; ++i) best = best_of(best, run_child(argv, NULL, out, NULL, 0));
  free(out);
  return best;
}

/* The repetitions of one measurement: medians and bests. */
struct series {
  double wall[kMaxReps], cpu[kMaxReps];
  long rss_kb;
  int n;
};

static void add(struct series *s, struct run r) {
  if (s->n < kMaxReps) {
    s->wall[s->n] = r.wall;
    s->cpu[s->n] = r.cpu;
    ++s->n;
  }
  if (r.rss_kb > s->rss_kb) s->rss_kb = r.rss_kb;
}

static double med_wall(const struct series *s) { return median_of(s->wall, s->n); }
static double best_wall(const struct series *s) { return best_in(s->wall, s->n); }
static double med_cpu(const struct series *s) { return median_of(s->cpu, s->n); }
static double best_cpu(const struct series *s) { return best_in(s->cpu, s->n); }

/* The instructions that argv executes (callgrind's count), run in dir;
 * -1 without valgrind. */
static double instructions(char *const argv[], const char *dir, const char *scratch) {
  const char *vg = valgrind_path();
  if (vg == NULL) return -1;
  char *args[16];
  int n = 0;
  args[n++] = (char *)vg;
  args[n++] = "--tool=callgrind";
  args[n++] = "--callgrind-out-file=/dev/null";
  for (int i = 0; argv[i] != NULL && n < 15; ++i) args[n++] = argv[i];
  args[n] = NULL;
  char *out = str("%s/callgrind.out", scratch);
  run_child(args, dir, out, NULL, 0);
  double count = -1;
  FILE *f = fopen(out, "rb");
  if (f != NULL) {
    char line[512];
    while (fgets(line, sizeof line, f) != NULL) {
      char *at = strstr(line, "Collected : ");
      if (at != NULL) count = atof(at + strlen("Collected : "));
    }
    fclose(f);
  }
  free(out);
  return count;
}

/* ------------------------------------------------------------ the scenarios */

static void put_word(char *h, int offset, unsigned v) {
  h[offset] = (char)(v & 0xFF);
  h[offset + 1] = (char)(v >> 8);
}

/* The header of a message from 2:5020/<from_node>.<point> to name at
 * 2:5020/1042. */
static void header(struct buf *b, const char *from, const char *to, const char *subject, unsigned from_node) {
  char h[190];
  memset(h, 0, sizeof h);
  memcpy(h, from, strlen(from));
  memcpy(h + 36, to, strlen(to));
  memcpy(h + 72, subject, strlen(subject));
  memcpy(h + 144, "05 Mar 24  09:07:04", 19);
  put_word(h, 166, 1042);
  put_word(h, 168, from_node);
  put_word(h, 172, 5020);
  put_word(h, 174, 5020);
  put(b, h, sizeof h);
}

static void ordinary_message(struct buf *b, int n) {
  char from[40];
  snprintf(from, sizeof from, "Sender %d", n);
  header(b, from, "Sysop", "Hello", 77);
  puts_(b, "\x01INTL 2:5020/1042 2:5020/77\r");
  putf(b, "\x01MSGID: 2:5020/77 %08x\r", 0x00f1e2d3u + (unsigned)n);
  puts_(b, "Hello sysop,\rjust some netmail for you, as any node gets it.\r\r--- tearline\r");
  put(b, "", 1);
}

static const char *kPointLine = "Point,%d,%s,Moscow,Joe_Point,7-095-123-4567,33600,V32B,XA";

/* A request of the point: its password as the subject unless subject is
 * given ("help", a wrong password). */
static void request_with_subject(struct buf *b, int point, const char *subject_or_null, const char *body_lines,
                                 long body_copies) {
  char from[40], subject[40];
  snprintf(from, sizeof from, "Point %d", point);
  snprintf(subject, sizeof subject, "PW%d", point);
  if (subject_or_null != NULL) snprintf(subject, sizeof subject, "%s", subject_or_null);
  header(b, from, "RAVLEN", subject, 1042);
  puts_(b, "\x01INTL 2:5020/1042 2:5020/1042\r");
  putf(b, "\x01" "FMPT %d\r", point);
  putf(b, "\x01MSGID: 2:5020/1042.%d 00f1e2d3\r", point);
  puts_(b, "Hello,\rplease take my new line:\r");
  for (long i = 0; i < body_copies; ++i) puts_(b, body_lines);
  putf(b, kPointLine, point, "New");
  puts_(b, "\r\r--- tearline\r");
  put(b, "", 1);
}

static void request_message(struct buf *b, int point, const char *body_lines, long body_copies) {
  request_with_subject(b, point, NULL, body_lines, body_copies);
}

static void write_msg(const char *dir, int n, struct buf *b) {
  char *path = str("%s/%d.msg", dir, n);
  write_file(path, b->p, b->n);
  free(path);
  b->n = 0;
}

/* A node: configuration, templates, errors list, a segment of seg_lines
 * lines (the even points 2, 4, ...) and an empty netmail folder. The
 * configuration holds the passwords of points 1 to passwords. */
static void make_node(const char *node, int seg_lines, int passwords) {
  if (mkdir(node, 0755) != 0) die(node);
  char *netmail = str("%s/netmail", node);
  if (mkdir(netmail, 0755) != 0) die(netmail);
  struct buf b = {0};
  puts_(&b, "Boss,2:5020/1042,Node,Moscow,Sysop,7-095-111-1111,33600,CM,XA\r\n");
  puts_(&b, ";A The points of the node\r\n");
  for (int i = 1; i <= seg_lines - 2; ++i) {
    putf(&b, kPointLine, 2 * i, "Old");
    puts_(&b, "\r\n");
  }
  char *p = str("%s/pnt.seg", node);
  write_file(p, b.p, b.n);
  free(p);
  b.n = 0;
  putf(&b,
       "ADDRESS 2:5020/1042\r\nMAIL %s\r\nPNTSEG %s/pnt.seg\r\nTEMPLATE_PATH %s\r\n"
       "ERRORSLIST errors.lst\r\nGOODTEMPLATE good.tpl\r\nBADTEMPLATE bad.tpl\r\n"
       "HELPTEMPLATE good.tpl\r\nDELETETEMPLATE good.tpl\r\nPHONE 7-095\r\nPHONENUM 11\r\n"
       "SPEED 9600 33600\r\nFLAGS CM XA V32B V32 V22\r\nIMPLIES V32B = V32 V22\r\n",
       netmail, node, node);
  for (int point = 1; point <= passwords; ++point) putf(&b, "PASSWORD .%d pw%d\r\n", point, point);
  p = str("%s/ravlen.cfg", node);
  write_file(p, b.p, b.n);
  free(p);
  const char *errors =
      "Wrong node\r\nNo password\r\nBad password\r\nNo point string\r\nToo few fields\r\n"
      "Bad point number\r\nBad phone\r\nBad speed\r\nBad flag\r\nBad character\r\n";
  p = str("%s/errors.lst", node);
  write_file(p, errors, strlen(errors));
  free(p);
  p = str("%s/good.tpl", node);
  write_file(p, "Done, @POINT:\r\n@STRING\r\n", 24);
  free(p);
  p = str("%s/bad.tpl", node);
  write_file(p, "Sorry @POINT: @ERROR\r\n", 22);
  free(p);
  free(b.p);
  free(netmail);
}

static void fill_ordinary(const char *node, int from, int to) {
  char *netmail = str("%s/netmail", node);
  struct buf b = {0};
  for (int n = from; n <= to; ++n) {
    ordinary_message(&b, n);
    write_msg(netmail, n, &b);
  }
  free(b.p);
  free(netmail);
}

/* One text of size_mb megabytes, as message 101 of the node: to the sysop,
 * or a request of point 5 whose point line stands at its end. */
static void big_message(const char *node, int size_mb, int request) {
  const char *line = "Some more text of the message, as anyone would write it, line after line.\r";
  long copies = ((long)size_mb << 20) / (long)strlen(line);
  char *netmail = str("%s/netmail", node);
  struct buf b = {0};
  if (request) {
    request_message(&b, 5, line, copies);
  } else {
    header(&b, "Sender", "Sysop", "Hello", 77);
    for (long i = 0; i < copies; ++i) puts_(&b, line);
    put(&b, "", 1);
  }
  write_msg(netmail, 101, &b);
  free(b.p);
  free(netmail);
}

/* The busy node: 2,000 messages, 300 of them valid requests (200 replace a
 * point's line, 100 insert a new one), a 5,000-line segment. */
enum { kBusyMessages = 2000, kBusyRequests = 300, kBusySegment = 5000 };

static void make_busy_node(const char *node) {
  make_node(node, kBusySegment, 2 * kBusyRequests + 2);
  char *netmail = str("%s/netmail", node);
  struct buf b = {0};
  int made = 0;
  for (int n = 1; n <= kBusyMessages; ++n) {
    if (n % 20 < 3 && made < kBusyRequests) {
      int point = made % 3 == 2 ? 2 * made + 1 : 2 * made + 2;
      request_message(&b, point, "", 0);
      ++made;
    } else {
      ordinary_message(&b, n);
    }
    write_msg(netmail, n, &b);
  }
  free(b.p);
  free(netmail);
}

/* The mixed node: 1,000 messages, 100 of them requests, taken in turns: a
 * help request, a wrong password, and two good updates (a point's line
 * replaced, or a new point inserted); a 1,000-line segment. */
enum { kMixedMessages = 1000, kMixedRequests = 100, kMixedSegment = 1000 };

static void make_mixed_node(const char *node) {
  make_node(node, kMixedSegment, 2 * kMixedRequests + 2);
  char *netmail = str("%s/netmail", node);
  struct buf b = {0};
  int made = 0;
  for (int n = 1; n <= kMixedMessages; ++n) {
    if (n % 10 == 5 && made < kMixedRequests) {
      int point = made % 2 ? 2 * made + 1 : 2 * made + 2;
      const char *subjects[4] = {"help", "WRONG", NULL, NULL};
      request_with_subject(&b, point, subjects[made % 4], "", 0);
      ++made;
    } else {
      ordinary_message(&b, n);
    }
    write_msg(netmail, n, &b);
  }
  free(b.p);
  free(netmail);
}

/* The example node of the source tree (examples/node) as a node of its
 * own: its paths under /srv/fido made the node's, its requests taken out
 * (a run finds none), and, as asked, its PASSWORD_LIST and LOG lines
 * dropped or its password list made 560 lines long. */
enum { kExampleAsIs, kExampleBare, kExampleLongList };

static void make_example_node(const char *source, const char *node, int kind) {
  char *cmd = str("cp -r '%s/examples/node' '%s' && sed -i 's#/srv/fido#%s#g' '%s/ravlen.cfg'", source, node, node,
                  node);
  if (system(cmd) != 0) die("cp examples/node");
  free(cmd);
  if (kind == kExampleBare) {
    cmd = str("sed -i '/^[Pp][Aa][Ss][Ss][Ww][Oo][Rr][Dd]_[Ll][Ii][Ss][Tt]/d; /^[Ll][Oo][Gg][ \t]/d' '%s/ravlen.cfg'",
              node);
    if (system(cmd) != 0) die("sed");
    free(cmd);
  }
  if (kind == kExampleLongList) {
    char *list = str("%s/passwd.lst", node);
    FILE *f = fopen(list, "ab");
    if (f == NULL) die(list);
    for (int point = 1000; point < 1556; ++point) fprintf(f, "2:999/100.%d  Secret%d\r\n", point, point);
    fclose(f);
    free(list);
  }
  char *netmail = str("%s/netmail", node);
  DIR *d = opendir(netmail);
  if (d == NULL) die(netmail);
  for (struct dirent *e; (e = readdir(d)) != NULL;) {
    if (!is_msg_name(e->d_name)) continue;
    char header[190] = {0};
    int fd = openat(dirfd(d), e->d_name, O_RDONLY);
    if (fd < 0) continue;
    ssize_t got = read(fd, header, sizeof header);
    close(fd);
    if (got == (ssize_t)sizeof header && strncasecmp(header + 36, "RAVLEN", 7) == 0) unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
  free(netmail);
}

/* The JAM scan: 20,000 messages, 10 of them help requests. */
enum { kJamMessages = 20000, kJamRequests = 10 };

static struct run run_ravlen(const char *ravlen, const char *node, const char *expect) {
  char *cfg = str("-Cfg%s/ravlen.cfg", node);
  char *argv[] = {(char *)ravlen, "Scan", cfg, NULL};
  char *out = str("%s.console", node);
  struct run r = run_child(argv, node, out, NULL, 0);
  if (!console_has(out, expect)) {
    fprintf(stderr, "floors: ravlen in %s did not say \"%s\"; its console:\n%s\n", node, expect, console);
    exit(2);
  }
  free(out);
  free(cfg);
  return r;
}

/* crashmail's SCAN of the folder as its netmail area, when crashmail is
 * installed; wall < 0 when it is not. Every message is addressed to the
 * node itself, so crashmail reads each one and changes none. */
static const char *crashmail_path(void) {
  static const char *paths[] = {"/usr/bin/crashmail", "/usr/local/bin/crashmail", NULL};
  for (int i = 0; paths[i] != NULL; ++i) {
    if (access(paths[i], X_OK) == 0) return paths[i];
  }
  return NULL;
}

static struct run run_crashmail(const char *scratch, const char *netmail, int times) {
  struct run none = {-1, -1, 0, -1};
  const char *cm = crashmail_path();
  if (cm == NULL) return none;
  char *home = str("%s/crashmail", scratch);
  mkdir(home, 0755);
  const char *subdirs[] = {"inbound", "outbound", "tmp", "pkt", NULL};
  for (int i = 0; subdirs[i] != NULL; ++i) {
    char *d = str("%s/%s", home, subdirs[i]);
    mkdir(d, 0755);
    free(d);
  }
  struct buf b = {0};
  putf(&b,
       "SYSOP \"Sysop\"\nLOGFILE \"%s/crashmail.log\"\nLOGLEVEL 1\nDUPEFILE \"%s/dupes\" 200\n"
       "INBOUND \"%s/inbound\"\nOUTBOUND \"%s/outbound\"\nTEMPDIR \"%s/tmp\"\n"
       "CREATEPKTDIR \"%s/tmp\"\nPACKETDIR \"%s/pkt\"\nSTATSFILE \"%s/stats\"\n"
       "AKA 2:5020/1042.0\nDOMAIN \"FidoNet\"\nNETMAIL \"NETMAIL\" 2:5020/1042.0 MSG \"%s\"\n",
       home, home, home, home, home, home, home, home, netmail);
  char *prefs = str("%s/crashmail.prefs", home);
  write_file(prefs, b.p, b.n);
  free(b.p);
  char *argv[] = {(char *)cm, "SETTINGS", prefs, "SCAN", NULL};
  char *out = str("%s/crashmail.out", home);
  struct run best = run_child(argv, home, out, NULL, 0);
  for (int i = 0; i < times; ++i) best = best_of(best, run_child(argv, home, out, NULL, 0));
  free(out);
  free(prefs);
  free(home);
  return best;
}

/* ------------------------------------------------------------ the table */

/* One row of the table: the measured median (best), the floor's median
 * (best), the ratio of the medians and the goal. */
static int all_met = 1;

static void row(const char *scenario, const char *measured, const char *floor, double ratio, double goal) {
  int met = ratio <= goal;
  all_met &= met;
  printf("| %s | %s | %s | %.2fx | <= %.3gx | %s |\n", scenario, measured, floor, ratio, goal, met ? "yes" : "NO");
}

/* "12.3 ms (best 11.9)" */
static const char *ms_pair(char *out, size_t n, double median, double best) {
  snprintf(out, n, "%.2f ms (best %.2f)", median * 1000.0, best * 1000.0);
  return out;
}

static void cpu_model(char *out, size_t n) {
  snprintf(out, n, "unknown CPU");
  FILE *f = fopen("/proc/cpuinfo", "r");
  if (f == NULL) return;
  char line[512];
  while (fgets(line, sizeof line, f) != NULL) {
    if (strncmp(line, "model name", 10) == 0) {
      char *colon = strchr(line, ':');
      if (colon != NULL) {
        colon += 2;
        colon[strcspn(colon, "\n")] = 0;
        snprintf(out, n, "%s", colon);
      }
      break;
    }
  }
  fclose(f);
}

/* A copy of a node folder with its configuration's paths made the copy's. */
static void copy_node(const char *from, const char *to) {
  char *cmd = str("cp -a '%s' '%s' && sed -i 's#%s#%s#g' '%s/ravlen.cfg'", from, to, from, to, to);
  if (system(cmd) != 0) die("cp");
  free(cmd);
}

/* The paced durable minimum of n requests of a copy of the node (or of a
 * JAM base's stem): its CPU time in seconds and its wall time. */
static struct run run_durable(const char *mode, const char *path, int n, const char *scratch) {
  char count[16];
  snprintf(count, sizeof count, "%d", n);
  char *argv[] = {self_path, (char *)mode, (char *)path, count, NULL};
  char *out = str("%s/durable.out", scratch);
  char captured[64];
  struct run r = run_child(argv, NULL, out, captured, sizeof captured);
  r.cpu = atof(captured) / 1e6;
  free(out);
  return r;
}

static int run_all(const char *ravlen, const char *source) {
  const char *tmp = getenv("TMPDIR");
  char *tmpl = str("%s/ravlen-floors-XXXXXX", tmp != NULL && *tmp != 0 ? tmp : "/tmp");
  char *scratch = mkdtemp(tmpl);
  if (scratch == NULL) die("mkdtemp");
  char a[160], b[200], c[64];

  char host[256] = "", cpu[256];
  gethostname(host, sizeof host - 1);
  cpu_model(cpu, sizeof cpu);
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  char fs_type[64] = "unknown";
  {
    char *cmd = str("findmnt -n -o FSTYPE -T '%s' 2>/dev/null", scratch);
    FILE *p = popen(cmd, "r");
    if (p != NULL) {
      if (fgets(fs_type, sizeof fs_type, p) != NULL) fs_type[strcspn(fs_type, "\n")] = 0;
      pclose(p);
    }
    free(cmd);
  }
  char *self_dir = strdup(self_path);
  *strrchr(self_dir, '/') = 0;
  char *hello = str("%s/cxx_hello", self_dir);
  const int have_hello = access(hello, X_OK) == 0;

  /* The requests first: on ext4 a create looks through the inodes deleted
   * in the last minute, so nothing is deleted before (or between) these
   * runs; every folder of the table stays until the end. The program and
   * its durable minimum take turns, each on a fresh copy of the node. */
  const char *req_names[2] = {"300 requests, 5,000-line segment", "mixed: 100 requests (help, wrong password, updates)"};
  const int req_counts[2] = {kBusyRequests, kMixedRequests};
  struct series req_run[2], req_floor[2];
  memset(&req_run, 0, sizeof req_run);
  memset(&req_floor, 0, sizeof req_floor);
  for (int k = 0; k < 2; ++k) {
    char *master = str("%s/%s", scratch, k == 0 ? "busy" : "mixed");
    if (k == 0) make_busy_node(master);
    else make_mixed_node(master);
    char expect[64];
    snprintf(expect, sizeof expect, "%d request(s) processed", req_counts[k]);
    for (int i = 0; i < 5; ++i) {
      char *dir = str("%s-durable%d", master, i);
      copy_node(master, dir);
      sync();
      add(&req_floor[k], run_durable("--durable", dir, req_counts[k], scratch));
      free(dir);
      char *node = str("%s-run%d", master, i);
      copy_node(master, node);
      sync();
      add(&req_run[k], run_ravlen(ravlen, node, expect));
      free(node);
    }
    free(master);
  }

  /* JAM: 20,000 messages with 10 help requests, and without; each run on a
   * fresh copy. With requests, the floor is the durable sequence of the
   * replies at the program's pace; without, the reading of the two files. */
  struct series jam_run[2], jam_floor[2];
  memset(&jam_run, 0, sizeof jam_run);
  memset(&jam_floor, 0, sizeof jam_floor);
  for (int k = 0; k < 2; ++k) {
    char *base_node = str("%s/jam%d", scratch, k);
    make_jam_node(base_node, kJamMessages, k == 0 ? kJamRequests : 0);
    const int reps = k == 0 ? 5 : 11;
    for (int i = 0; i <= reps; ++i) {
      char *node = str("%s/jam%d-run%d", scratch, k, i);
      copy_node(base_node, node);
      struct run r = run_ravlen(ravlen, node, k == 0 ? "10 request(s) processed" : "0 request(s) processed");
      struct run f;
      if (k == 0) {
        char *fnode = str("%s/jam%d-floor%d", scratch, k, i);
        copy_node(base_node, fnode);
        char *stem = str("%s/netmail/base", fnode);
        f = run_durable("--jam-durable", stem, kJamRequests, scratch);
        free(stem);
        free(fnode);
      } else {
        char *stem = str("%s/netmail/base", base_node);
        f = run_floor("--jam", stem, 0, scratch);
        free(stem);
      }
      if (i > 0) { /* the first round warms the cache */
        add(&jam_run[k], r);
        add(&jam_floor[k], f);
      }
      free(node);
    }
    free(base_node);
  }

  /* Start-up: /bin/true, a C++ hello built with the program's flags, and
   * runs that find no request on an empty node and on the example node
   * (as it is; without its password list and log; with a password list of
   * 560 lines), all in turns. */
  enum { kStartNodes = 4 };
  const char *start_names[kStartNodes] = {"empty node", "example node (password list, log)",
                                          "example node without password list and log",
                                          "example node, password list of 560 lines"};
  char *start_node[kStartNodes];
  start_node[0] = str("%s/start-empty", scratch);
  make_node(start_node[0], 20, 0);
  for (int k = 1; k < kStartNodes; ++k) {
    start_node[k] = str("%s/start-example%d", scratch, k);
    make_example_node(source, start_node[k], k == 1 ? kExampleAsIs : k == 2 ? kExampleBare : kExampleLongList);
  }
  struct series start_run[kStartNodes], true_run, hello_run;
  memset(&start_run, 0, sizeof start_run);
  memset(&true_run, 0, sizeof true_run);
  memset(&hello_run, 0, sizeof hello_run);
  {
    char *true_argv[] = {"/bin/true", NULL};
    char *hello_argv[] = {hello, NULL};
    char *out = str("%s/start.out", scratch);
    for (int i = 0; i <= 41; ++i) {
      struct run t = run_child(true_argv, NULL, out, NULL, 0);
      struct run h = have_hello ? run_child(hello_argv, NULL, out, NULL, 0) : t;
      if (i > 0) {
        add(&true_run, t);
        add(&hello_run, h);
      }
      for (int k = 0; k < kStartNodes; ++k) {
        struct run r = run_ravlen(ravlen, start_node[k], "0 request(s) processed");
        if (i > 0) add(&start_run[k], r);
      }
    }
    free(out);
  }

  /* Scans of 2,000 and 20,000 ordinary messages, in turns with the floors
   * (and crashmail, where installed); the first round warms the cache. */
  struct series scan_run[2], scan_header[2], scan_whole[2], scan_cm[2];
  memset(&scan_run, 0, sizeof scan_run);
  memset(&scan_header, 0, sizeof scan_header);
  memset(&scan_whole, 0, sizeof scan_whole);
  memset(&scan_cm, 0, sizeof scan_cm);
  const int sizes[2] = {2000, 20000};
  char *scan_node[2];
  for (int k = 0; k < 2; ++k) {
    char *node = scan_node[k] = str("%s/scan%d", scratch, sizes[k]);
    make_node(node, 20, 0);
    fill_ordinary(node, 1, sizes[k]);
    char *netmail = str("%s/netmail", node);
    sync();
    const int rounds = k == 0 ? 31 : 11;
    for (int i = 0; i <= rounds; ++i) {
      struct run r = run_ravlen(ravlen, node, "0 request(s) processed");
      struct run h = run_floor("--header", netmail, 0, scratch);
      struct run w = run_floor("--whole", netmail, 0, scratch);
      struct run m = run_crashmail(scratch, netmail, 0);
      if (i > 0) {
        add(&scan_run[k], r);
        add(&scan_header[k], h);
        add(&scan_whole[k], w);
        if (m.wall >= 0) add(&scan_cm[k], m);
      }
    }
    free(netmail);
  }

  /* 100 messages and one of 64 MB, not a request; then the same with the
   * big one a request of point 5 whose point line stands at its end. */
  struct series big_run[2], big_whole[2];
  memset(&big_run, 0, sizeof big_run);
  memset(&big_whole, 0, sizeof big_whole);
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 3; ++i) {
      char *node = str("%s/big%d-%d", scratch, k, i);
      make_node(node, 20, 10);
      fill_ordinary(node, 1, 100);
      big_message(node, 64, k == 1);
      char *netmail = str("%s/netmail", node);
      sync();
      /* The floor reads the folder before ravlen handles (and deletes) the
       * request. */
      add(&big_whole[k], run_floor("--whole", netmail, 1, scratch));
      add(&big_run[k], run_ravlen(ravlen, node, k == 1 ? "1 good request(s) processed" : "0 request(s) processed"));
      free(netmail);
      free(node);
    }
  }

  /* Instructions (callgrind): a start-up on the example node, and the
   * scans, less the start-up of the same node with no message. */
  double ir_start[kStartNodes], ir_hello = -1, ir_true = -1, ir_scan[2] = {-1, -1}, ir_scan_empty = -1;
  {
    char *true_argv[] = {"/bin/true", NULL};
    char *hello_argv[] = {hello, NULL};
    ir_true = instructions(true_argv, NULL, scratch);
    if (have_hello) ir_hello = instructions(hello_argv, NULL, scratch);
    for (int k = 0; k < kStartNodes; ++k) {
      char *cfg = str("-Cfg%s/ravlen.cfg", start_node[k]);
      char *argv[] = {(char *)ravlen, "Scan", cfg, NULL};
      ir_start[k] = instructions(argv, start_node[k], scratch);
      free(cfg);
    }
    char *empty = str("%s/scan-empty", scratch);
    make_node(empty, 20, 0);
    for (int k = -1; k < 2; ++k) {
      const char *node = k < 0 ? empty : scan_node[k];
      char *cfg = str("-Cfg%s/ravlen.cfg", node);
      char *argv[] = {(char *)ravlen, "Scan", cfg, NULL};
      double ir = instructions(argv, node, scratch);
      if (k < 0) ir_scan_empty = ir;
      else ir_scan[k] = ir;
      free(cfg);
    }
    free(empty);
  }

  /* The table. */
  printf("\n## Speed against the floors\n\n");
  printf("Machine: %s, %s, %ld cores; scratch folder on %s. Release build, warm cache. Each figure is the median "
         "of alternating repetitions, with the best beside it; a ratio is of the medians.\n\n",
         host, cpu, cores, fs_type);
  printf("| scenario | ravlen | floor | ratio | goal | met |\n|---|---|---|---|---|---|\n");

  for (int k = 0; k < kStartNodes; ++k) {
    char scenario[128];
    snprintf(scenario, sizeof scenario, "start-up, %s, no request", start_names[k]);
    ms_pair(a, sizeof a, med_wall(&start_run[k]), best_wall(&start_run[k]));
    if (have_hello) {
      snprintf(b, sizeof b, "C++ hello %s; /bin/true %.2f ms", ms_pair(c, sizeof c, med_wall(&hello_run), best_wall(&hello_run)),
               med_wall(&true_run) * 1000.0);
      row(scenario, a, b, med_wall(&start_run[k]) / med_wall(&hello_run), 1.3);
    } else {
      printf("| %s | %s | no C++ hello built | - | <= 1.3x | - |\n", scenario, a);
    }
  }
  if (ir_start[1] >= 0) {
    for (int k = 0; k < kStartNodes; ++k) {
      char scenario[128];
      snprintf(scenario, sizeof scenario, "start-up instructions, %s", start_names[k]);
      snprintf(a, sizeof a, "%.2fM", ir_start[k] / 1e6);
      snprintf(b, sizeof b, "C++ hello %.2fM; /bin/true %.2fM; goal 2.0M", ir_hello / 1e6, ir_true / 1e6);
      row(scenario, a, b, ir_start[k] / 2.0e6, 1.0);
    }
  } else {
    printf("| start-up instructions | valgrind not installed | | - | <= 2.0M | - |\n");
  }

  for (int k = 0; k < 2; ++k) {
    char scenario[64];
    snprintf(scenario, sizeof scenario, "scan, %d ordinary messages", sizes[k]);
    ms_pair(a, sizeof a, med_wall(&scan_run[k]), best_wall(&scan_run[k]));
    snprintf(b, sizeof b, "header %s; whole %.2f ms", ms_pair(c, sizeof c, med_wall(&scan_header[k]), best_wall(&scan_header[k])),
             med_wall(&scan_whole[k]) * 1000.0);
    row(scenario, a, b, med_wall(&scan_run[k]) / med_wall(&scan_header[k]), k == 0 ? 1.2 : 1.1);
    if (scan_cm[k].n > 0) {
      snprintf(b, sizeof b, "crashmail %s", ms_pair(c, sizeof c, med_wall(&scan_cm[k]), best_wall(&scan_cm[k])));
      row(scenario, a, b, med_wall(&scan_run[k]) / med_wall(&scan_cm[k]), 1.0);
    } else {
      printf("| %s | %s | crashmail not installed | - | < 1.0x crashmail | - |\n", scenario, a);
    }
    if (ir_scan[k] >= 0 && ir_scan_empty >= 0) {
      double per = (ir_scan[k] - ir_scan_empty) / sizes[k];
      snprintf(scenario, sizeof scenario, "instructions a message, scan of %d", sizes[k]);
      snprintf(a, sizeof a, "%.0f", per);
      snprintf(b, sizeof b, "goal 1,000 (run %.1fM, start-up %.2fM)", ir_scan[k] / 1e6, ir_scan_empty / 1e6);
      row(scenario, a, b, per / 1000.0, 1.0);
    }
  }

  const char *jam_names[2] = {"JAM scan, 20,000 messages, 10 help requests",
                              "JAM scan, 20,000 messages, no request"};
  ms_pair(a, sizeof a, med_wall(&jam_run[1]), best_wall(&jam_run[1]));
  snprintf(b, sizeof b, "read index + header file %s", ms_pair(c, sizeof c, med_wall(&jam_floor[1]), best_wall(&jam_floor[1])));
  row(jam_names[1], a, b, med_wall(&jam_run[1]) / med_wall(&jam_floor[1]), 1.3);
  snprintf(a, sizeof a, "%.2f ms CPU (best %.2f)", med_cpu(&jam_run[0]) * 1000.0, best_cpu(&jam_run[0]) * 1000.0);
  snprintf(b, sizeof b, "durable replies, paced: %.2f ms CPU (best %.2f)", med_cpu(&jam_floor[0]) * 1000.0,
           best_cpu(&jam_floor[0]) * 1000.0);
  row(jam_names[0], a, b, med_cpu(&jam_run[0]) / med_cpu(&jam_floor[0]), 1.3);
  ms_pair(a, sizeof a, med_wall(&jam_run[0]), best_wall(&jam_run[0]));
  ms_pair(c, sizeof c, med_wall(&jam_floor[0]), best_wall(&jam_floor[0]));
  snprintf(b, sizeof b, "durable replies, paced: %s", c);
  row(jam_names[0], a, b, med_wall(&jam_run[0]) / med_wall(&jam_floor[0]), 1.02);

  const char *big_names[2] = {"100 messages + one 64 MB, not a request",
                              "100 messages + one 64 MB request, point line at its end"};
  const double big_goals[2] = {1.0, 3.0};
  for (int k = 0; k < 2; ++k) {
    ms_pair(a, sizeof a, med_wall(&big_run[k]), best_wall(&big_run[k]));
    snprintf(b, sizeof b, "whole %s", ms_pair(c, sizeof c, med_wall(&big_whole[k]), best_wall(&big_whole[k])));
    row(big_names[k], a, b, med_wall(&big_run[k]) / med_wall(&big_whole[k]), big_goals[k]);
  }

  for (int k = 0; k < 2; ++k) {
    const int n = req_counts[k];
    double serial_floor = n / 100.0;
    snprintf(a, sizeof a, "%.3f s wall (best %.3f)", med_wall(&req_run[k]), best_wall(&req_run[k]));
    snprintf(b, sizeof b, "%.2f s (one serial a hundredth)", serial_floor);
    row(req_names[k], a, b, med_wall(&req_run[k]) / serial_floor, 1.02);
    snprintf(a, sizeof a, "%.2f ms CPU a request (best %.2f)", med_cpu(&req_run[k]) / n * 1000.0,
             best_cpu(&req_run[k]) / n * 1000.0);
    snprintf(b, sizeof b, "durable minimum, paced: %.2f ms (best %.2f)", med_cpu(&req_floor[k]) / n * 1000.0,
             best_cpu(&req_floor[k]) / n * 1000.0);
    row(req_names[k], a, b, med_cpu(&req_run[k]) / med_cpu(&req_floor[k]), 1.3);
  }

  long peak = 0;
  struct series *all[] = {&scan_run[0], &scan_run[1], &big_run[0], &big_run[1], &req_run[0], &req_run[1],
                          &jam_run[0], &jam_run[1]};
  for (size_t i = 0; i < sizeof all / sizeof all[0]; ++i) {
    if (all[i]->rss_kb > peak) peak = all[i]->rss_kb;
  }
  snprintf(a, sizeof a, "%.1f MB", (double)peak / 1024.0);
  row("peak memory, every scenario", a, "6 MB", (double)peak / 1024.0 / 6.0, 1.0);
  long growth = scan_run[1].rss_kb - scan_run[0].rss_kb;
  snprintf(a, sizeof a, "%.2f MB (%.1f to %.1f MB)", (double)growth / 1024.0, (double)scan_run[0].rss_kb / 1024.0,
           (double)scan_run[1].rss_kb / 1024.0);
  row("memory growth, 2,000 to 20,000 messages", a, "1 MB", (double)growth / 1024.0, 1.0);
  printf("\n%s\n", all_met ? "Every goal is met." : "Not every goal is met (NO above).");

  for (int k = 0; k < kStartNodes; ++k) free(start_node[k]);
  for (int k = 0; k < 2; ++k) free(scan_node[k]);
  free(hello);
  free(self_dir);
  remove_tree(scratch);
  free(scratch);
  return 0;
}

int main(int argc, char **argv) {
  self_path = argv[0];
  if (argc == 3 && strcmp(argv[1], "--whole") == 0) return floor_whole(argv[2]);
  if (argc == 3 && strcmp(argv[1], "--header") == 0) return floor_header(argv[2]);
  if (argc == 3 && strcmp(argv[1], "--jam") == 0) return floor_jam(argv[2]);
  if (argc == 4 && strcmp(argv[1], "--durable") == 0) return floor_durable(argv[2], atoi(argv[3]));
  if (argc == 4 && strcmp(argv[1], "--jam-durable") == 0) return floor_jam_durable(argv[2], atoi(argv[3]));
  /* Scenario folders for profiling by hand. */
  if (argc == 4 && strcmp(argv[1], "--make") == 0) {
    const char *node = argv[3];
    if (strcmp(argv[2], "busy") == 0) {
      make_busy_node(node);
    } else if (strcmp(argv[2], "mixed") == 0) {
      make_mixed_node(node);
    } else if (strcmp(argv[2], "scan") == 0 || strcmp(argv[2], "scan-large") == 0) {
      make_node(node, 20, 0);
      fill_ordinary(node, 1, strcmp(argv[2], "scan") == 0 ? 2000 : 20000);
    } else if (strcmp(argv[2], "jam") == 0) {
      make_jam_node(node, kJamMessages, kJamRequests);
    } else if (strcmp(argv[2], "big") == 0 || strcmp(argv[2], "big-request") == 0) {
      make_node(node, 20, 10);
      fill_ordinary(node, 1, 100);
      big_message(node, 64, strcmp(argv[2], "big-request") == 0);
    } else {
      fprintf(stderr, "floors: --make busy|mixed|scan|scan-large|jam|big|big-request NODE\n");
      return 2;
    }
    return 0;
  }
  if ((argc == 2 || argc == 3) && argv[1][0] != '-') {
    char resolved[4096];
    if (realpath(argv[0], resolved) != NULL) self_path = strdup(resolved);
    char ravlen[4096];
    if (realpath(argv[1], ravlen) == NULL) die(argv[1]);
    char source[4096];
    if (realpath(argc == 3 ? argv[2] : ".", source) == NULL) die(argc == 3 ? argv[2] : ".");
    return run_all(ravlen, source);
  }
  fprintf(stderr,
          "usage: floors RAVLEN_BINARY [SOURCE_DIR] | --whole DIR | --header DIR | --jam STEM | --durable NODE N |"
          " --jam-durable STEM N | --make KIND NODE\n");
  return 2;
}
