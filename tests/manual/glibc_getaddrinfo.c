/* The addresses glibc's getaddrinfo gives a name (any family, no AI_ADDRCONFIG), in its order,
   as "address" or "address%scope"; "error: ..." when it finds none. */
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <arpa/inet.h>
int main(int argc, char** argv) {
  if (argc != 2) { fprintf(stderr, "usage: glibc_getaddrinfo NAME\n"); return 2; }
  struct addrinfo hints, *res, *a; memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC; hints.ai_socktype = SOCK_STREAM;
  int rc = getaddrinfo(argv[1], "80", &hints, &res);
  if (rc) { printf("error: %s\n", gai_strerror(rc)); return 2; }
  for (a = res; a; a = a->ai_next) {
    char t[64];
    if (a->ai_family == AF_INET) inet_ntop(AF_INET, &((struct sockaddr_in*)a->ai_addr)->sin_addr, t, sizeof t), printf("%s ", t);
    else { inet_ntop(AF_INET6, &((struct sockaddr_in6*)a->ai_addr)->sin6_addr, t, sizeof t); printf("%s%%%u ", t, ((struct sockaddr_in6*)a->ai_addr)->sin6_scope_id); }
  }
  printf("\n"); freeaddrinfo(res); return 0;
}
