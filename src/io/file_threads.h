// The threads that read or write one large file together: made for the one job and
// joined at its end, so that nothing of them outlives the read or the write.
#ifndef QVR_FILE_THREADS_H
#define QVR_FILE_THREADS_H

#include <functional>

// The most threads on one file: past that the disk, not the processors, sets the pace.
const unsigned FILE_THREADS_MAX = 8;

// How many threads a file of `pieces` pieces uses: one a piece, at most as many as
// the processors that this process may use and FILE_THREADS_MAX. At least 1.
unsigned file_threads_for(unsigned long long pieces);

// Runs job(member) on the calling thread as member 0 and on `members` - 1 threads
// made for it as members 1, 2, ..., and returns when every one has returned. Where
// the system refuses a thread there are fewer members; the job must allow any number
// from 1. The threads take no signal, which stays for the calling thread.
void run_file_threads(unsigned members, const std::function<void(unsigned member)>& job);

#endif
