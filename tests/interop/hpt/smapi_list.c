/* Lists a message base as smapi, the husky tools' message-base library,
 * reads it, for the tests that judge a base by the tosser's own reading:
 * one line per message of numbers 1..high, with its header, control
 * information and text. Bytes below 0x20 or above 0x7e and the backslash
 * are written as \xHH; fields are separated by tabs.
 *
 *   smapi_list msg|jam|squish PATH
 *
 * Exit code 0 when the area opened and every message that exists was read;
 * 1 with an "error" line for each that was not; 2 on bad usage. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <huskylib/compiler.h>
#include <huskylib/huskylib.h>
#include <smapi/msgapi.h>

static void Put(const char *key, const unsigned char *s, size_t n) {
  size_t i;
  printf("\t%s=", key);
  for (i = 0; i < n; ++i) {
    if (s[i] < 0x20 || s[i] == '\\' || s[i] >= 0x7f) printf("\\x%02x", s[i]);
    else putchar(s[i]);
  }
}

static void PutString(const char *key, const unsigned char *s, size_t size) {
  size_t n = 0;
  while (n < size && s[n] != 0) ++n;
  Put(key, s, n);
}

int main(int argc, char **argv) {
  struct _minf minf;
  word type;
  HAREA area;
  dword n, high, absent = 0;
  int failures = 0;
  if (argc != 3) {
    fprintf(stderr, "usage: smapi_list msg|jam|squish PATH\n");
    return 2;
  }
  if (strcmp(argv[1], "msg") == 0) type = MSGTYPE_SDM;
  else if (strcmp(argv[1], "jam") == 0) type = MSGTYPE_JAM;
  else if (strcmp(argv[1], "squish") == 0) type = MSGTYPE_SQUISH;
  else {
    fprintf(stderr, "smapi_list: unknown base type %s\n", argv[1]);
    return 2;
  }
  memset(&minf, 0, sizeof minf);
  minf.req_version = 0;
  minf.def_zone = 2;
  if (MsgOpenApi(&minf) != 0) {
    printf("error\tapi\t%s\n", strmerr(msgapierr));
    return 1;
  }
  area = MsgOpenArea((byte *)argv[2], MSGAREA_NORMAL, type);
  if (area == NULL) {
    printf("error\tarea\t%s\n", strmerr(msgapierr));
    MsgCloseApi();
    return 1;
  }
  high = MsgGetHighMsg(area);
  printf("area\tnum=%lu\thigh=%lu\n", (unsigned long)MsgGetNumMsg(area), (unsigned long)high);
  for (n = 1; n <= high; ++n) {
    XMSG xmsg;
    dword text_len, ctrl_len;
    unsigned char *text, *ctrl;
    HMSG msg = MsgOpenMsg(area, MOPEN_READ, n);
    if (msg == NULL) {
      if (msgapierr == MERR_NOENT) {
        ++absent;
        continue;
      }
      printf("error\t%lu\topen: %s\n", (unsigned long)n, strmerr(msgapierr));
      ++failures;
      continue;
    }
    text_len = MsgGetTextLen(msg);
    ctrl_len = MsgGetCtrlLen(msg);
    text = calloc(text_len + 1, 1);
    ctrl = calloc(ctrl_len + 1, 1);
    memset(&xmsg, 0, sizeof xmsg);
    if (text == NULL || ctrl == NULL ||
        MsgReadMsg(msg, &xmsg, 0, text_len, text, ctrl_len, ctrl) == (dword)-1) {
      printf("error\t%lu\tread: %s\n", (unsigned long)n, strmerr(msgapierr));
      ++failures;
    } else {
      printf("msg\t%lu\tuid=%lu\tattr=%08lx", (unsigned long)n, (unsigned long)MsgMsgnToUid(area, n),
             (unsigned long)xmsg.attr);
      PutString("from", xmsg.from, sizeof xmsg.from);
      PutString("to", xmsg.to, sizeof xmsg.to);
      PutString("subj", xmsg.subj, sizeof xmsg.subj);
      printf("\torig=%d:%d/%d.%d\tdest=%d:%d/%d.%d", xmsg.orig.zone, xmsg.orig.net, xmsg.orig.node,
             xmsg.orig.point, xmsg.dest.zone, xmsg.dest.net, xmsg.dest.node, xmsg.dest.point);
      PutString("ctrl", ctrl, ctrl_len);
      Put("text", text, strnlen((const char *)text, text_len));
      printf("\n");
    }
    free(text);
    free(ctrl);
    MsgCloseMsg(msg);
  }
  printf("end\tabsent=%lu\terrors=%d\n", (unsigned long)absent, failures);
  if (MsgCloseArea(area) != 0) {
    printf("error\tclose\t%s\n", strmerr(msgapierr));
    ++failures;
  }
  MsgCloseApi();
  return failures == 0 ? 0 : 1;
}
