/* What glibc's resolver reads from /etc/resolv.conf (res_ninit): the name servers, the search
   list and the options, on one line. Run it in a mount namespace with the file to read
   bind-mounted over /etc/resolv.conf (see readers_side_by_side.sh). */
#include <resolv.h>
#include <stdio.h>
#include <arpa/inet.h>
#include <string.h>
int main(void) {
  struct __res_state st; memset(&st, 0, sizeof st);
  if (res_ninit(&st) != 0) { printf("res_ninit failed\n"); return 1; }
  printf("ns=%d:", st.nscount);
  for (int i = 0; i < st.nscount; i++) {
    char t[64] = "";
    if (st.nsaddr_list[i].sin_family == AF_INET) inet_ntop(AF_INET, &st.nsaddr_list[i].sin_addr, t, sizeof t), printf(" %s:%d", t, ntohs(st.nsaddr_list[i].sin_port));
    else if (st._u._ext.nsaddrs[i]) { inet_ntop(AF_INET6, &st._u._ext.nsaddrs[i]->sin6_addr, t, sizeof t); printf(" %s%%%u:%d", t, st._u._ext.nsaddrs[i]->sin6_scope_id, ntohs(st._u._ext.nsaddrs[i]->sin6_port)); }
    else printf(" ?");
  }
  printf(" | search:");
  for (int i = 0; st.dnsrch[i]; i++) printf(" [%s]", st.dnsrch[i]);
  printf(" | ndots=%u retrans=%d retry=%d rotate=%d\n", st.ndots, st.retrans, st.retry, (st.options & RES_ROTATE) != 0);
  return 0;
}
