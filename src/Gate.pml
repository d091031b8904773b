/*
 * The gate of Gate.h and Gate.cpp, step for step: each atomic operation of the code is one step
 * here, and carries its label and the line it stands for ([E3] Gate.h:132). What a step does with
 * values of its own thread only (a comparison, a sum) joins the step before it: no other thread,
 * and no handler of this one, can see it happen. scripts/model runs every configuration below
 * with Spin and checks that the labels and lines still match the code.
 *
 * One configuration a run, chosen with -D:
 *   CONFIG_A  a log_ call, a counted call (logCounted_) and a setLogLevel, with the exit on a
 *             fourth thread
 *   CONFIG_B  two threads that log and then fork, one at a time or together, and a third that
 *             logs
 *   CONFIG_C  a thread that logs, struck at any point by up to two signals whose handler forks
 *             (again from inside its own fork's child, too), and a thread that makes a counted call
 *   CONFIG_D  a fork while a log_ call, a setLogLevel and the exit are under way
 *   CONFIG_E  a log_ call, a counted call and the exit in a process that starts fenced (kFenced
 *             set: not registered for the exit's barrier), whose registration the model lets
 *             clear the bit at any moment or never (the code registers only at load, before any
 *             call, or not at all where the library is loaded beside running threads)
 *   CONFIG_F  two setLogLevel calls to different levels and a fork, while neither is done
 * Where the model follows a child, every thread but the forking one stops for good, and the
 * forking one runs the child handler, then logs once more and exits (from inside the signal
 * handler, or after it returned and the interrupted call finished). The exit's bounded wait is a
 * choice between waiting on and giving up, open after every look at the slots.
 *
 * Each thread's slot is its own from the start: the claim of a slot on a thread's first call is
 * left out, and so is the slot's holder, which only the claims read.
 *
 * The machine is x86's (total store order): a thread's stores to its slot ([E3], [E5], [L1]) wait
 * in a store buffer of its own, first in first out, and reach memory one at a time at any moment
 * (the process Drain). A thread reads its own slot through its buffer, the newest store first;
 * the exit's look at the slots reads memory. The buffer holds two stores, a count-in and a
 * count-out: no thread here stores a third time into its slot before a step that drains it while
 * another thread of its process could read the slot. The exit's [X1], a locked instruction, drains
 * its own thread's buffer; fork(), a system call, the forking thread's. In a followed child the
 * other threads' buffers are gone with them (a store that reached memory before the fork is in
 * the child's copy: a drain before the fork's step). A signal's delivery drains nothing here: the
 * buffer may drain before it or after, which includes what the kernel does. The child's [C1]
 * stores go straight to memory: only the forking thread is left to read them. Everything else is
 * sequentially consistent here; the threshold's own store-buffering shape, between a setter and
 * the exit, has a litmus test of its own (ordering_test.cpp).
 *
 * [X2], membarrier, drains every live thread's buffer in one step. The kernel runs a full barrier
 * on each running thread at some moment between [X1] and the call's return (a thread that does
 * not run has passed the scheduler's). What a thread stored before its barrier is in memory by the
 * return, as the step gives. What it stores after its barrier it stores after [X1]: not a count-in
 * that passes, as its next look at the gate word sees the exit bit, only a count-out or a refused
 * call's count-back, which the model lets come after the step and stay in the buffer. While the
 * process is not registered for membarrier (kFenced), a call that saw the bit at [E1] makes its
 * count-in [E3] a locked exchange, which drains its buffer, and the exit that saw it at [X1]
 * makes no barrier. Only CONFIG_E starts fenced, and its registration clears the bit [G1] at any
 * moment or never, between a call's look and the exit's, in either order.
 *
 * Each property has a flag of its own, so that Spin's report names the one that failed:
 *   noCallInsideFreedBackend   no call is inside the backend while or after the exit frees it
 *   refusedOnlyAfterExit       a call is refused (by the gate or a shut threshold) only once the
 *                              exit began
 *   writtenOnce                a call that got past the gate and the levels wrote its line once
 *   noForeignBytes             no flush writes bytes of another thread's line in a child
 *   childSinkLockFree          in a child, after its handler, the sink's lock is free or the
 *                              forking thread's own
 *   childCountIsOwn            in a child, after the reset, the slots count exactly the forking
 *                              thread's calls: every other slot's memory is zero, and the forking
 *                              thread's own slot, as it reads it, counts its calls
 *   exitGivesUpOnlyForOthers   the exit stops waiting only after a look that found a slot of
 *                              another live thread counting, while that thread was in a call or
 *                              its count-out had not yet left its buffer
 *   thresholdShutAfterGiveUp   once an exit gave up, the threshold is shut whenever no setter is
 *                              half-way (in a child: once its handler is done)
 *   levelFollowsReported       before the exit, whenever no setter is half-way (in a child: once
 *                              its handler is done), the threshold and spdlog's level are the
 *                              reported level
 *   forkHandlersSpareFreedBackend  the child handler never reaches a backend that was freed
 *   noDeadlock                 no state where nothing moves before every live thread finished
 *                              (stands in for Spin's end-state check, which would count the
 *                              threads a child lacks, stopped anywhere, as stuck)
 *   allCallsEnd (LTL, -DLIVENESS, checked under weak fairness) every live thread finishes: the
 *                              setter's loop and the exit's wait end
 *
 * The broken variants (-DBREAK_...) each change one step, for scripts/model --broken to show that
 * the properties can fail. -DNO_STORE_BUFFER sends every store straight to memory, a sequentially
 * consistent machine, on which BREAK_NO_BARRIER holds: the buffer is what shows why [X2] is there.
 */

/* Levels: a log call is at Info, the setter moves to Warn; kShut admits nothing. */
#define INFO 2
#define WARN 3
#define SHUT 7
#define ERROR 4
#define SET_LEVEL WARN
#define FREE 255

#define R_LOG 1      /* log_: threshold test, gate, spdlog's level test, sink */
#define R_CNT 2      /* logCounted_: gate and sink, no level test */
#define R_SET 3      /* setLogLevel */
#define R_EXIT 4     /* the logger's destructor at exit */
#define R_FORK 5     /* fork() */
#define R_LOGFORK 6  /* a log_ call, then fork() */

#if defined(CONFIG_A)
#  define NT 4
#  define ROLE(p) ((p) == 0 -> R_LOG : ((p) == 1 -> R_CNT : ((p) == 2 -> R_SET : R_EXIT)))
#  define NSIG 0
#elif defined(CONFIG_B)
#  define NT 3
#  define ROLE(p) ((p) == 2 -> R_LOG : R_LOGFORK)
#  define NSIG 0
#elif defined(CONFIG_C)
#  define NT 2
#  define ROLE(p) ((p) == 0 -> R_LOG : R_CNT)
#  define NSIG 2
#  define SIGT 0
#  define MAXDEPTH 2
#elif defined(CONFIG_D)
#  define NT 4
#  define ROLE(p) ((p) == 0 -> R_FORK : ((p) == 1 -> R_LOG : ((p) == 2 -> R_SET : R_EXIT)))
#  define NSIG 0
#elif defined(CONFIG_F)
#  define NT 3
#  define ROLE(p) ((p) == 0 -> R_FORK : R_SET)
#  define NSIG 0
/* The two setters store different levels, so that one that applies the other's finds out. */
#  define SETTER_LEVEL(p) ((p) == 1 -> WARN : ERROR)
#elif defined(CONFIG_E)
#  define NT 3
#  define ROLE(p) ((p) == 0 -> R_LOG : ((p) == 1 -> R_CNT : R_EXIT))
#  define NSIG 0
#  define REGISTERING
#else
#  error "choose a configuration: -DCONFIG_A to -DCONFIG_F"
#endif

#if !defined(SETTER_LEVEL)
#  define SETTER_LEVEL(p) SET_LEVEL
#endif

/* The gate word: its exit bit, and kFenced, set until the registration for membarrier is done
 * (in the other configurations it was done when the library was loaded). */
bit gExit;
#if defined(REGISTERING)
bit gFenced = 1;
#else
bit gFenced;
#endif

/* Each thread's slot in memory (its calls), its store buffer (sbN stores waiting, sb0 the oldest,
 * sb1 the newer), and what its prepare handler found (sinkHeldAtFork, forksUnsettled). */
byte calls[NT];
byte sbN[NT];
byte sb0[NT];
byte sb1[NT];
bit heldAtFork[NT];
byte unsettled[NT];

#define SB_DEPTH 2
#if !defined(NO_STORE_BUFFER)
/* The thread's own slot as it reads it: its newest store still in the buffer, else memory. */
#  define VIEW(t) (sbN[t] == 0 -> calls[t] : (sbN[t] == 1 -> sb0[t] : sb1[t]))
#  define ROOM(t) (sbN[t] < SB_DEPTH)
#  define STORE(t, v) if :: sbN[t] == 0 -> sb0[t] = (v) :: else -> sb1[t] = (v) fi; sbN[t]++
/* The oldest store to memory. */
#  define DRAIN_ONE(t) calls[t] = sb0[t]; sb0[t] = sb1[t]; sb1[t] = 0; sbN[t]--
/* Every store to memory: the newest one's value is what memory ends with. */
#  define DRAIN(t) if :: sbN[t] != 0 -> calls[t] = VIEW(t) :: else fi; sb0[t] = 0; sb1[t] = 0; \
                   sbN[t] = 0
/* The buffer lost, with its thread. */
#  define DISCARD(t) sb0[t] = 0; sb1[t] = 0; sbN[t] = 0
#else
#  define VIEW(t) calls[t]
#  define ROOM(t) 1
#  define STORE(t, v) calls[t] = (v)
#  define DRAIN(t) skip
#  define DISCARD(t) skip
#endif
#define DRAIN_LIVE(t) if :: (t) < NT && ALIVE(t) -> DRAIN(t) :: else fi
#define DISCARD_OTHER(t, me) if :: (t) < NT && (t) != (me) -> DISCARD(t) :: else fi

byte rep = INFO;        /* Logger::level_, the reported level */
byte thr = INFO;        /* Logger::threshold_ */
byte spl = INFO;        /* spdlog's level of the logger */
bit watched = 1;        /* gate::watch's pointers set */
bit freed;              /* the backend (Impl, its spdlog logger and sink) deleted */

/* The colour sink: its lock (holder thread, and glibc's owner tid) and stdout's buffer, as the
 * set of threads whose bytes it holds. */
byte holder = FREE;
byte ownerTid;
byte buf;

/* Processes: the one the model follows is a child once inChild is set, of which only the thread
 * `survivor` runs. A thread's id changes with each fork the model follows. */
bit inChild;
byte survivor;
byte procGen;
#define ALIVE(t) (!inChild || survivor == (t))
#define TID(t) ((t) + NT * procGen)

/* Signal nesting of each thread: its code at depth d runs only while depth[t] == d; a masked
 * thread takes no signal. */
byte depth[NT];
byte sigLeft = NSIG;
bit masked[NT];
bit over[NT];           /* the thread is done, or its process exited on it */
#define RUNS(t, d) (ALIVE(t) && !over[t] && depth[t] == (d))

/* Ghosts: what the properties are stated in; the protocol never reads them. */
byte inGate[NT];        /* calls of the thread counted in, from [E3] to its [E5] or [L1] */
bit inCall[NT];         /* the thread is in a call: from its first look at the gate to its end */
bit inBackend[NT];      /* a call past the gate, not yet counting out */
bit setting[NT];        /* a setter between [S1] and its end */
byte want[NT];          /* lines a thread's calls decided to write */
byte written[NT];       /* bytes of a thread's lines flushed */
bit resetDone;          /* the child's reset done (since the last fork followed) */
bit mended;             /* the child handler done (since the last fork followed) */
bit gaveUp;
byte exiter = FREE;

bit noCallInsideFreedBackend = 1;
bit refusedOnlyAfterExit = 1;
bit writtenOnce = 1;
bit noForeignBytes = 1;
bit childSinkLockFree = 1;
bit childCountIsOwn = 1;
bit exitGivesUpOnlyForOthers = 1;
bit thresholdShutAfterGiveUp = 1;
bit levelFollowsReported = 1;
bit forkHandlersSpareFreedBackend = 1;
bit noDeadlock = 1;

#define DONE(t) ((t) >= NT || !ALIVE(t) || over[t])
#define ALLDONE (DONE(0) && DONE(1) && DONE(2) && DONE(3))
#define IN_BACKEND(t) ((t) < NT && (t) != exiter && ALIVE(t) && inBackend[t])
#define ANY_IN_BACKEND (IN_BACKEND(0) || IN_BACKEND(1) || IN_BACKEND(2) || IN_BACKEND(3))
/* Another live thread whose slot may rightly count: in a call, or its count-out still buffered. */
#define OTHER_IN(t, me) ((t) < NT && (t) != (me) && ALIVE(t) && (inCall[t] || sbN[t] != 0))
#define SETTING(t) ((t) < NT && ALIVE(t) && setting[t])
#define ANY_SETTING (SETTING(0) || SETTING(1) || SETTING(2) || SETTING(3))
#define FOREIGN_COUNT(t) ((t) < NT && (t) != survivor && calls[t] != 0)
#define CHILD_COUNT_WRONG (FOREIGN_COUNT(0) || FOREIGN_COUNT(1) || FOREIGN_COUNT(2) || \
                           FOREIGN_COUNT(3) || VIEW(survivor) != inGate[survivor])

#if defined(LIVENESS)
ltl allCallsEnd { <> (ALLDONE) }

/* Spin's weak fairness (pan -f) lets a cycle pass a process whose provided clause is false only
 * on a move of a process with a lower pid. Without one, a cycle in which a thread that finished, a
 * thread that a child lacks or a thread under its own signal handler stands below the process
 * that runs counts as unfair, and no livelock there is found (an endless loop of the setter,
 * once the two threads below it were done, was not). This process comes first, moves at any moment
 * and changes nothing; the threads' pids start after it. */
bit clockTick;
active proctype Clock() {
end_idle:
  do
  :: clockTick = clockTick
  od
}
#  define FIRST_PID 1
#else
#  define FIRST_PID 0
#endif
/* The thread a Thread process stands for. */
#define ME (_pid - FIRST_PID)

/* The locals of a thread's steps, shared by the inlines below; each step that finishes with one
 * clears it, so that states differ only in what the code still uses. */
#define LOCALS bit w_exit; bit w_fenced; bit x_fenced; byte mc; bit ok; byte cur; bit inside; bit forOther; \
               byte i

inline countOut(me) {
#if defined(BREAK_DROP_COUNT_OUT)
  /* The count-out forgotten: the call leaves, its slot still counts it. */
  inGate[me]--
#else
  /* The load of its own slot joins the store: only the thread writes it, and its handlers'
   * calls have counted out again when they return. */
  d_step { ROOM(me) -> mc = VIEW(me) - 1; STORE(me, mc);            /* [L1] Gate.h:153 */
           inGate[me]--; mc = 0 }
#endif
}

/* Leaves ok = 1 if the call may go on to the backend. `nested` is REFUSE_NESTED for a log call,
 * which is dropped while an earlier call of its own thread is inside, ALLOW_NESTED for a setter.
 * A call refused here or at [E5] then yields its processor once the exit began (standAside in
 * Gate.cpp): that reads the gate word and writes nothing, and a model without processors has
 * nothing to yield, so it is no step. */
#define ALLOW_NESTED 0
#define REFUSE_NESTED 1
inline countIn(me, nested) {
  d_step { w_exit = gExit; w_fenced = gFenced; inCall[me] = 1 }         /* [E1] Gate.h:107 */
  if
#if !defined(BREAK_LET_ALL_THROUGH)
  :: w_exit ->                                                           /* [E2] Gate.h:108 */
     d_step { refusedOnlyAfterExit = gExit; w_exit = 0; w_fenced = 0 }
     assert(refusedOnlyAfterExit)
#endif
  /* The thread's own earlier call is inside: the call is dropped, having read only its own slot
   * (through its buffer) and stored nothing; the count it adds to is read by no step. Not a
   * refusal by the exit, so refusedOnlyAfterExit does not apply. The handlers here fork and do
   * not log, so no configuration reaches this branch; it stands for the code's step. */
  :: !w_exit && nested == REFUSE_NESTED && VIEW(me) != 0 ->             /* [E6] Gate.h:125 */
     w_exit = 0; w_fenced = 0
  :: else ->
     /* The load of its own slot joins the store, as in countOut; mc keeps the count it found,
      * which [E5] stores back. */
     if
     :: !w_fenced ->
        d_step { ROOM(me) -> mc = VIEW(me); STORE(me, mc + 1);        /* [E3] Gate.h:132 */
                 inGate[me]++; w_exit = 0 }
     :: w_fenced ->
#if !defined(BREAK_FENCED_PLAIN)
        /* The exchange: a locked instruction, which stores to memory and drains the buffer. */
        d_step { ROOM(me) -> mc = VIEW(me); STORE(me, mc + 1);        /* [E3] Gate.h:132 */
                 DRAIN(me); inGate[me]++; w_exit = 0; w_fenced = 0 }
#else
        /* A plain store, as if the process were registered. */
        d_step { ROOM(me) -> mc = VIEW(me); STORE(me, mc + 1);        /* [E3] Gate.h:132 */
                 inGate[me]++; w_exit = 0; w_fenced = 0 }
#endif
     fi;
#if !defined(BREAK_ONE_LOOK)
     w_exit = gExit;                                                     /* [E4] Gate.h:139 */
#endif
     if
#if !defined(BREAK_LET_ALL_THROUGH)
     :: w_exit ->
#  if !defined(BREAK_NO_RECOUNT)
        d_step { ROOM(me) -> STORE(me, mc); inGate[me]--; mc = 0; w_exit = 0;  /* [E5] Gate.h:141 */
                 refusedOnlyAfterExit = gExit }
#    if defined(BREAK_WAIT_FOR_OPEN)
        /* Then waits for the gate to open again, as if the exit might yet be called off. */
        do
        :: gExit
        :: else -> break
        od;
#    endif
#  else
        /* Refused with its count left in the slot. */
        d_step { inGate[me]--; mc = 0; w_exit = 0; refusedOnlyAfterExit = gExit }
#  endif
        assert(refusedOnlyAfterExit)
#endif
     :: else -> d_step { ok = 1; inBackend[me] = 1; mc = 0; w_exit = 0 }
     fi
  fi
}

/* A flush writes whatever the buffer holds. */
#define FLUSHED_BY(t) if :: (t) < NT && (buf & (1 << (t))) -> written[t]++ :: else fi
#define FLUSHED FLUSHED_BY(0); FLUSHED_BY(1); FLUSHED_BY(2); FLUSHED_BY(3); buf = 0

/* The colour sink: lock, the line into stdout's buffer, fflush, unlock. */
inline sinkWrite(me) {
  d_step { holder == FREE -> holder = me; ownerTid = TID(me); want[me]++;
           noCallInsideFreedBackend = !freed }
  assert(noCallInsideFreedBackend);
  buf = buf | (1 << me);
  d_step { noForeignBytes = (!inChild || (buf & ~(1 << me)) == 0); FLUSHED }
  assert(noForeignBytes);
  d_step { holder = FREE; ownerTid = 0 }
}

/* log_ (kind R_LOG) or logCounted_ (R_CNT). */
inline logCall(me, kind) {
  if
  :: kind == R_LOG ->                            /* shouldLog, Logger.h */
     d_step { cur = thr; refusedOnlyAfterExit = (cur != SHUT || gExit) }
     assert(refusedOnlyAfterExit)
  :: else
  fi;
  if
  :: kind == R_LOG && INFO < cur -> cur = 0
  :: else ->
     cur = 0;
     countIn(me, REFUSE_NESTED);
     if
     :: ok ->
        if
        :: kind == R_LOG && INFO < spl -> skip   /* spdlog's own level test */
        :: else -> sinkWrite(me)
        fi;
        d_step { inBackend[me] = 0; ok = 0 }
        countOut(me)
     :: else
     fi;
     d_step { writtenOnce = (written[me] == want[me]); inCall[me] = 0 }
     assert(writtenOnce)
  fi
}

/* setLogLevel: setLevel inside a Pass. */
inline setCall(me) {
  countIn(me, ALLOW_NESTED);
  if
  :: ok ->
     d_step { rep = SETTER_LEVEL(me); setting[me] = 1 }              /* [S1] Gate.cpp:495 */
     do
     :: cur = rep;                                            /* [S2] Gate.cpp:498 */
        thr = cur;                                            /* [S3] Gate.cpp:500: threshold */
        d_step { noCallInsideFreedBackend = !freed; spl = cur }  /* [S3] Gate.cpp:500: spdlog */
        assert(noCallInsideFreedBackend);
        if
#if !defined(BREAK_NO_RETRY)
        :: rep == cur -> break                                /* [S4] Gate.cpp:501 */
        :: else                                               /* [S4] Gate.cpp:501 */
#else
        /* Done after one apply, whatever another setter stored meanwhile. */
        :: break                                              /* [S4] Gate.cpp:501 */
#endif
        fi
     od;
     cur = 0;
#if !defined(BREAK_NO_RESHUT)
     if
     :: gExit ->                                              /* [S5] Gate.cpp:506 */
        thr = SHUT                                            /* [S6] Gate.cpp:508 */
     :: else                                                  /* [S5] Gate.cpp:506 */
     fi;
#endif
     d_step { setting[me] = 0; inBackend[me] = 0; ok = 0 }
     countOut(me)
  :: else
  fi;
  inCall[me] = 0
}

/* otherCallsInside: one load of each slot but the exiting thread's own, in the threads' order
 * (the code's is that of the claims, which does not matter: after [X2], a thread whose slot reads
 * zero has no call in the backend and gets none in). Leaves inside = 1 if one counted, and
 * forOther = 1 if one that counted belonged to another live thread in a call (a ghost, for
 * exitGivesUpOnlyForOthers). */
inline lookAtTheSlots(me) {
  do
  :: i == NT -> break
#if !defined(BREAK_WAIT_AT_OWN_GATE)
  :: d_step { i < NT && i == me -> i++ }                       /* [X3] Gate.cpp:377: own */
  :: d_step { i < NT && i != me ->                             /* [X3] Gate.cpp:377 */
#else
  /* Waits for every call, its own thread's (an exit from a signal handler inside a call) too. */
  :: d_step { i < NT ->                                        /* [X3] Gate.cpp:377 */
#endif
              if
              :: calls[i] != 0 -> inside = 1; forOther = forOther || OTHER_IN(i, me)
              :: else
              fi;
              i++ }
  od
}

/* closeForExit, then the rest of ~Logger: free the backend only if the calls left. */
inline exitCall(me) {
  if
  /* A child forked while its parent's exit was under way finds the destructor's atexit entry
   * gone: its own exit() does not run it again. */
  :: exiter != FREE
#if defined(BREAK_STALE_FENCED)
  /* The exit decides on the barrier from a look at kFenced made before it sets its bit. */
  :: d_step { exiter == FREE -> x_fenced = gFenced }
     d_step { DRAIN(me); gExit = 1; exiter = me }
#else
  :: d_step { exiter == FREE -> DRAIN(me); gExit = 1; exiter = me;  /* [X1] Gate.cpp:465 */
              x_fenced = gFenced }
#endif
#if defined(BREAK_REOPEN)
     /* The gate opened again for the wait, as for a call that might otherwise be refused. */
     gExit = 0;
#endif
#if !defined(BREAK_NO_BARRIER)
     if
     :: x_fenced -> x_fenced = 0                              /* fenceTheCalls(true) returns */
     :: else ->                                               /* [X2] Gate.cpp:470 */
        d_step { DRAIN_LIVE(0); DRAIN_LIVE(1); DRAIN_LIVE(2); DRAIN_LIVE(3) }
     fi;
#endif
     do
     :: lookAtTheSlots(me);
        if
#if !defined(BREAK_FREE_BEFORE_UNWATCH)
        :: d_step { !inside -> i = 0; forOther = 0; watched = 0 }  /* watch(nullptr...), ~Logger */
           thr = SHUT;                                        /* ~Impl's shutThreshold */
           freed = 1;                                         /* impl_ deleted */
           break
#else
        /* The backend freed while the fork handlers still point at it. */
        :: d_step { !inside -> i = 0; forOther = 0; freed = 1 }
           thr = SHUT;
           watched = 0;
           break
#endif
        :: d_step { inside -> i = 0; inside = 0; forOther = 0 }   /* sleep, look again */
        :: d_step { inside ->                                     /* deadline */
                    exitGivesUpOnlyForOthers = forOther; i = 0; inside = 0; forOther = 0 }
           assert(exitGivesUpOnlyForOthers);
           d_step { thr = SHUT; gaveUp = 1 }                  /* [X4] Gate.cpp:480 */
           break
        fi
     od
  fi;
  /* exit() flushes standard output last. */
  atomic { noForeignBytes = (!inChild || (buf & ~(1 << me)) == 0); FLUSHED }
  assert(noForeignBytes)
}

#if !defined(BREAK_CLEAR_OWN)
#  define CLEARED(t, me) ((t) != (me))
#else
/* Every slot cleared, the forking thread's own too. */
#  define CLEARED(t, me) 1
#endif

/* afterForkInChild, on the forking thread of the child. */
inline childHandler(me) {
#if !defined(BREAK_NO_MASK)
  masked[me] = 1;                                                 /* [C0] Gate.cpp:587 */
#endif
  /* The other threads' slots cleared, the thread's own left as it is. One step: only this thread
   * runs, and a handler of its own that forks from inside the loop clears the same slots in its
   * own child and leaves this thread's own alone. Its buffer is empty here (the fork drained it,
   * and nothing since stored into a slot), so the stores may go straight to memory. */
#if defined(BREAK_NO_RESET)
  /* The slots of the threads the child lacks keep their counts. */
  resetDone = 1;
#else
  d_step { i = 0;                                                 /* [C1] Gate.cpp:595 */
           do
           :: i < NT -> if :: CLEARED(i, me) -> calls[i] = 0 :: else fi; i++
           :: else -> break
           od;
           i = 0; resetDone = 1 }
#endif
  /* forkerInside; then the level: shut if the exit began, else the reported one again (apply:
   * the threshold, then spdlog's level). */
  inside = (VIEW(me) != 0);
  /* What the handler reaches through the watched pointers is the backend's: never a freed one. */
  d_step { forkHandlersSpareFreedBackend = !(watched && freed) }
  assert(forkHandlersSpareFreedBackend);
  if
  :: !watched
#if !defined(BREAK_NO_CHILD_SHUT)
  :: watched && gExit ->                                          /* [R1] Gate.cpp:612 */
     thr = SHUT                                                   /* [R2] Gate.cpp:613 */
#else
  :: watched && gExit
#endif
  :: watched && !gExit ->                                         /* [R1] Gate.cpp:612 */
#if !defined(BREAK_NO_CHILD_REAPPLY)
     cur = rep;                                                   /* [R3] Gate.cpp:615: load */
     thr = cur;                                                   /* [R3] Gate.cpp:615: apply */
     d_step { noCallInsideFreedBackend = !freed; spl = cur; cur = 0 }
     assert(noCallInsideFreedBackend)
#else
     /* The level left as a setter of another thread left it, half-way or not. */
     skip
#endif
  fi;
  if
  :: !watched || holder == FREE                                   /* [K1] Gate.cpp:542 */
  :: watched && holder != FREE ->                                 /* [K1] Gate.cpp:542 */
     if
#if !defined(BREAK_MEND_OWN)
     :: inside && heldAtFork[me] ->                               /* [K2] Gate.cpp:546 */
#if !defined(BREAK_NO_OWNER_RENAMED)
        /* Renamed to the thread's id here. */
        ownerTid = TID(me)                                        /* [K5] Gate.cpp:548 */
#else
        skip
#endif
#endif
     :: else ->                                                   /* [K2] Gate.cpp:546 */
        d_step { holder = FREE; ownerTid = 0 }                    /* [K3] Gate.cpp:552 */
#if !defined(BREAK_NO_PURGE)
        buf = 0                                                   /* [K4] Gate.cpp:556 */
#endif
     fi
  fi;
  unsettled[me] = 0;                                              /* [C8] Gate.cpp:620 */
  d_step { mended = 1; inside = 0; masked[me] = 0 }               /* [C6] Gate.cpp:96 */
}

/* fork(): the prepare handler, then the parent goes on or the model follows the child. The
 * system call drains the forking thread's buffer; in the child the other threads' buffers are
 * gone. Leaves ok = 1 in the child. */
inline forkCall(me) {
  /* Whether the thread holds the sink's lock: the lock names its id in this process; or, in a
   * child whose handler has not settled the fork that made it, what that fork found. */
  d_step {
#if !defined(BREAK_NO_INHERIT)
    heldAtFork[me] = ((unsettled[me] != 0 && heldAtFork[me]) ||   /* [P1] Gate.cpp:570 */
                      (holder != FREE && ownerTid == TID(me)));
#else
    /* The lock's owner only, also where it names the thread's id in the parent. */
    heldAtFork[me] = (holder != FREE && ownerTid == TID(me));     /* [P1] Gate.cpp:570 */
#endif
    unsettled[me]++ }
  if
  :: d_step { DRAIN(me); unsettled[me]-- }                        /* [P2] Gate.cpp:577 */
  :: d_step { DRAIN(me); DISCARD_OTHER(0, me); DISCARD_OTHER(1, me); DISCARD_OTHER(2, me);
              DISCARD_OTHER(3, me); inChild = 1; survivor = me; procGen++; resetDone = 0;
              mended = 0 }
     childHandler(me);
     ok = 1
  fi
}

/* What the forking thread does next in a child: log once more, then exit. */
inline inTheChild(me) {
  logCall(me, R_CNT);
  exitCall(me)
}

active [NT] proctype Thread() provided (RUNS(ME, 0)) {
  LOCALS;
  if
  :: ROLE(ME) == R_LOG -> logCall(ME, R_LOG)
  :: ROLE(ME) == R_CNT -> logCall(ME, R_CNT)
  :: ROLE(ME) == R_SET -> setCall(ME)
  :: ROLE(ME) == R_EXIT -> exitCall(ME)
  :: ROLE(ME) == R_FORK -> forkCall(ME); ok = 0
  :: ROLE(ME) == R_LOGFORK -> logCall(ME, R_LOG); forkCall(ME); ok = 0
  fi;
  if
  :: inChild && survivor == ME && ROLE(ME) != R_EXIT -> inTheChild(ME)
  :: else
  fi;
  over[ME] = 1
}

#if NSIG > 0
/* The signal handler that forks, one process for each depth of nesting on thread SIGT. In the
 * child it may exit the process from inside the handler; else it returns. */
active [MAXDEPTH] proctype Handler() provided (RUNS(SIGT, _pid - FIRST_PID - NT + 1)) {
  LOCALS;
end_idle:
  do
  :: forkCall(SIGT);
     if
     :: ok && inChild && survivor == SIGT ->
        ok = 0;
        if
        :: exitCall(SIGT); over[SIGT] = 1
        :: skip
        fi
     :: else -> ok = 0
     fi;
     depth[SIGT]--
  od
}

/* A signal strikes SIGT between any two of its steps, in its code or in a handler's, unless the
 * thread has signals masked. */
active proctype Signal() {
end_idle:
  do
  :: d_step { sigLeft > 0 && ALIVE(SIGT) && !over[SIGT] && !masked[SIGT] &&
              depth[SIGT] < MAXDEPTH -> sigLeft--; depth[SIGT]++ }
  od
}
#endif

#if defined(REGISTERING)
/* The registration for membarrier, which then lets the calls stop fencing: at any moment, or not
 * at all, which covers the code's (at load, before any call, or never). */
active proctype Registration() {
  gFenced = 0                                                     /* [G1] Gate.cpp:331 */
}
#endif

#if !defined(NO_STORE_BUFFER)
/* The processor: a live thread's oldest buffered store reaches memory, at any moment. */
#  define DRAINS(t) :: d_step { (t) < NT && ALIVE(t) && sbN[t] != 0 -> DRAIN_ONE(t) }
active proctype Drain() {
end_idle:
  do
  DRAINS(0)
  DRAINS(1)
  DRAINS(2)
  DRAINS(3)
  od
}
#endif

/* Checks the invariants in every state. */
active proctype Watch() {
end_idle:
  if
  :: d_step { freed && ANY_IN_BACKEND -> noCallInsideFreedBackend = 0 }
     assert(noCallInsideFreedBackend)
  :: d_step { inChild && mended && holder != FREE && holder != survivor ->
              childSinkLockFree = 0 }
     assert(childSinkLockFree)
  :: d_step { inChild && resetDone && CHILD_COUNT_WRONG -> childCountIsOwn = 0 }
     assert(childCountIsOwn)
  :: d_step { gaveUp && !ANY_SETTING && thr != SHUT && (!inChild || mended) ->
              thresholdShutAfterGiveUp = 0 }
     assert(thresholdShutAfterGiveUp)
  :: d_step { !ANY_SETTING && !gExit && (!inChild || mended) && (thr != rep || spl != rep) ->
              levelFollowsReported = 0 }
     assert(levelFollowsReported)
  :: timeout -> noDeadlock = ALLDONE; assert(noDeadlock)
  fi
}
