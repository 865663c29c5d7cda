// Each thread that talks to the window system needs its own anchor block and message queue.
// LiteWindowResources keeps one such pair per thread in a process-wide list, makes the pair
// the first time a thread asks for it and destroys it when the thread says it is done.
// Every operation acts on the calling thread; any thread may call them.
#pragma once

#include "host/types.h"

class LiteWindowResources {
  public:
    // Requests for getThreadResource.
    static constexpr int findOrCreate = 0;
    static constexpr int remove = 1;
    static constexpr int initRequest = 2;  // what threadInit asks for; acts as findOrCreate

    // The calling thread's record, or none (always none after a removal).
    static LiteWindowResources* getThreadResource(int request);

    // True when the calling thread now has its resources. cancelShutdown keeps the queue
    // from being asked to quit when the desktop shuts down.
    static bool threadInit(bool cancelShutdown);
    // Destroys the calling thread's resources, if any; always false.
    static bool threadTerm();

    // The calling thread's handles, made on first use; 0 when they could not be made.
    static HAB anchorBlock();
    static HMQ messageQueue();

    // The list's guard while it exists, else 0 (tests watch its lifetime).
    static HMTX guard();

    LiteWindowResources* next = nullptr;
    ULONG threadId = 0;
    HAB hab = 0;
    HMQ hmq = 0;

  private:
    LiteWindowResources();  // makes the handles; a zero handle means the record is unusable
    ~LiteWindowResources();
    LiteWindowResources(const LiteWindowResources&) = delete;
    LiteWindowResources& operator=(const LiteWindowResources&) = delete;
};
