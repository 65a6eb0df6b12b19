#include "db_thread.h"

#include <openssl/crypto.h>

void db_ReleaseThreadState() {
    OPENSSL_thread_stop();
}
