// Per-thread state of the encryption library behind the song database.
#pragma once

// Frees what OpenSSL keeps for the calling thread: its random generator, made when the
// thread first writes an encrypted page. A thread other than the main one calls it when
// its database work ends. OpenSSL would free it only when the thread itself ends, and a
// thread of Qt's pool may end after OpenSSL's own clean-up at process exit, which has then
// forgotten the thread and never frees it. The next write from the thread makes a new one.
void db_ReleaseThreadState();
