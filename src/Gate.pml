/*
 * The gate of Gate.h and Gate.cpp, step for step: each atomic operation of the code is one step
 * here, and carries its label and the line it stands for ([E5] Gate.h:102). What a step does with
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
 * Where the model follows a child, every thread but the forking one stops for good, and the
 * forking one runs the child handler, then logs once more and exits (from inside the signal
 * handler, or after it returned and the interrupted call finished). The exit's bounded wait is a
 * choice between waiting on and giving up, open at every look.
 *
 * Each property has a flag of its own, so that Spin's report names the one that failed:
 *   noCallInsideFreedBackend   no call is inside the backend while or after the exit frees it
 *   refusedOnlyAfterExit       a call is refused (by the gate or a shut threshold) only once the
 *                              exit began
 *   writtenOnce                a call that got past the gate and the levels wrote its line once
 *   noForeignBytes             no flush writes bytes of another thread's line in a child
 *   childSinkLockFree          in a child, after its handler, the sink's lock is free or the
 *                              forking thread's own
 *   childCountIsOwn            in a child, after the reset, the gate counts exactly the forking
 *                              thread's calls
 *   exitGivesUpOnlyForOthers   the exit stops waiting only while another live thread's call is
 *                              counted
 *   thresholdShutAfterGiveUp   once an exit gave up, the threshold is shut whenever no setter is
 *                              half-way (in a child: once its handler is done)
 *   noDeadlock                 no state where nothing moves before every live thread finished
 *                              (stands in for Spin's end-state check, which would count the
 *                              threads a child lacks, stopped anywhere, as stuck)
 *   allCallsEnd (LTL, -DLIVENESS, checked under weak fairness) every live thread finishes: the
 *                              retry loops, the setter's loop and the exit's wait end
 *
 * The broken variants (-DBREAK_...) each change one step, for scripts/model --broken to show that
 * the properties can fail.
 */

/* Levels: a log call is at Info, the setter moves to Warn; kShut admits nothing. */
#define INFO 2
#define WARN 3
#define SHUT 7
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
#else
#  error "choose a configuration: -DCONFIG_A, -DCONFIG_B, -DCONFIG_C or -DCONFIG_D"
#endif

/* The gate word: exit bit, calls inside, generation. */
bit gExit;
byte gCount;
byte gGen;

/* Each thread's word (calls inside, sequence number of its last step), resetSequence, and its
 * ids (tidsOfThisThread, as a set: bit i for id i). The sequence numbers stay far below a byte's
 * range here, so reached() is a plain comparison. */
byte tCount[NT];
byte tSeq[NT];
byte resetSeq[NT];
byte tids[NT];  /* the ids stay below 8 here */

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
/* recordTid; the ring of the code holds more ids than these configurations give a thread. */
#define RECORD_TID(t) tids[t] = tids[t] | (1 << TID(t))

/* Signal nesting of each thread: its code at depth d runs only while depth[t] == d; a masked
 * thread takes no signal. */
byte depth[NT];
byte sigLeft = NSIG;
bit masked[NT];
bit over[NT];           /* the thread is done, or its process exited on it */
#define RUNS(t, d) (ALIVE(t) && !over[t] && depth[t] == (d))

/* Ghosts: what the properties are stated in; the protocol never reads them. */
byte inGate[NT];        /* calls of the thread that the gate word counts */
bit inCall[NT];         /* the thread is in a call: from its first look at the gate to its end */
bit midStep[NT];        /* a thread step made and its gate step not yet (nor taken by a reset) */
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
bit noDeadlock = 1;

#define DONE(t) ((t) >= NT || !ALIVE(t) || over[t])
#define ALLDONE (DONE(0) && DONE(1) && DONE(2) && DONE(3))
#define IN_BACKEND(t) ((t) < NT && (t) != exiter && ALIVE(t) && inBackend[t])
#define ANY_IN_BACKEND (IN_BACKEND(0) || IN_BACKEND(1) || IN_BACKEND(2) || IN_BACKEND(3))
#define OTHER_IN(t, me) ((t) < NT && (t) != (me) && ALIVE(t) && inCall[t])
#define OTHERS_IN(me) (OTHER_IN(0, me) || OTHER_IN(1, me) || OTHER_IN(2, me) || OTHER_IN(3, me))
#define SETTING(t) ((t) < NT && ALIVE(t) && setting[t])
#define ANY_SETTING (SETTING(0) || SETTING(1) || SETTING(2) || SETTING(3))
#define CAS_HOLDS (gExit == w_exit && gCount == w_cnt && gGen == w_gen)

#if defined(LIVENESS)
ltl allCallsEnd { <> (ALLDONE) }
#endif

/* The locals of a thread's steps, shared by the inlines below; each step that finishes with one
 * clears it, so that states differ only in what the code still uses. */
#define LOCALS bit w_exit; byte w_cnt; byte w_gen; byte gen; byte mc; byte ms; byte seq; \
               bit ok; bit stale; byte cur; byte own; bit inside

/* threadStep: the thread's word moves by one call, in (delta 1) or out (delta -1). */
inline threadStep(me, delta) {
  d_step { mc = tCount[me]; ms = tSeq[me] }                     /* [E3] [L2] Gate.h:57 */
  d_step { seq = ms + 1; tSeq[me] = seq; tCount[me] = mc + (delta); midStep[me] = 1;
           mc = 0; ms = 0 }                                     /* [E4] [L3] Gate.h:58 */
}

/* resetTookStep after a failed compare-and-swap: with the generation unchanged, try again; else
 * stop if the child's reset took this step (ok = 1), or take the new generation. */
inline afterFailedSwap(me) {
  if
  :: stale ->
     if
     :: d_step { resetSeq[me] >= seq -> ok = 1; stale = 0 }      /* [E6] Gate.cpp:123 */
     :: d_step { resetSeq[me] < seq -> gen = w_gen; stale = 0 }  /* [E6] Gate.cpp:123 */
     fi
  :: else
  fi
}

/* A failed swap: the word found is the one expected next time. */
#if !defined(BREAK_STALE_RETRY)
#  define SWAP_FAILED atomic { !CAS_HOLDS -> w_exit = gExit; w_cnt = gCount; w_gen = gGen; \
                               stale = (w_gen != gen) }
#else
/* Tries again with the value it expected before, as a swap on a copy would. */
#  define SWAP_FAILED atomic { !CAS_HOLDS -> stale = (w_gen != gen) }
#endif

inline countOut(me) {
  d_step { w_exit = gExit; w_cnt = gCount; w_gen = gGen; gen = w_gen }  /* [L1] Gate.h:77 */
  threadStep(me, -1);
#if defined(BREAK_DROP_COUNT_OUT)
  /* The gate step forgotten: the thread's word says out, the gate still counts the call. */
  d_step { midStep[me] = 0; w_exit = 0; w_cnt = 0; w_gen = 0; gen = 0; seq = 0 }
#else
  do
  :: atomic { CAS_HOLDS -> gCount--; inGate[me]--; midStep[me] = 0 }; break  /* [L4] Gate.h:82 */
  :: SWAP_FAILED;                              /* [L4] Gate.h:82, then [L4] Gate.cpp:134 */
     afterFailedSwap(me);
     if
     :: ok -> break
     :: else
     fi
  od;
  atomic { ok = 0; w_exit = 0; w_cnt = 0; w_gen = 0; gen = 0; seq = 0 }
#endif
}

/* Leaves ok = 1 if the call may go on to the backend. */
inline countIn(me) {
  d_step { w_exit = gExit; w_cnt = gCount; w_gen = gGen; gen = w_gen; inCall[me] = 1 }  /* [E1] Gate.h:89 */
  if
#if !defined(BREAK_LET_ALL_THROUGH)
  :: w_exit ->                                                          /* [E2] Gate.h:90 */
     d_step { refusedOnlyAfterExit = gExit; w_exit = 0; w_cnt = 0; w_gen = 0; gen = 0 }
     assert(refusedOnlyAfterExit)
#endif
  :: else ->
     threadStep(me, 1);
     do
     :: atomic { CAS_HOLDS -> gCount++; inGate[me]++; midStep[me] = 0 }; break  /* [E5] Gate.h:102 */
     :: SWAP_FAILED;                            /* [E5] Gate.h:102, then [E5] Gate.cpp:143 */
        afterFailedSwap(me);
        if
        :: ok -> break
        :: else
        fi
     od;
     atomic { ok = 0; gen = 0; seq = 0 }
     if
#if !defined(BREAK_LET_ALL_THROUGH)
     :: w_exit ->                                                         /* [E7] Gate.cpp:151 */
        d_step { refusedOnlyAfterExit = gExit; w_exit = 0; w_cnt = 0; w_gen = 0 }
        assert(refusedOnlyAfterExit);
        countOut(me)
#endif
     :: else -> d_step { ok = 1; inBackend[me] = 1; w_exit = 0; w_cnt = 0; w_gen = 0 }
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
     countIn(me);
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
  countIn(me);
  if
  :: ok ->
     d_step { rep = SET_LEVEL; setting[me] = 1 }              /* [S1] Gate.cpp:202 */
     do
     :: cur = rep;                                            /* [S2] Gate.cpp:205 */
        thr = cur;                                            /* [S3] Gate.cpp:207: threshold */
        d_step { noCallInsideFreedBackend = !freed; spl = cur }  /* [S3] Gate.cpp:207: spdlog */
        assert(noCallInsideFreedBackend);
        if
        :: rep == cur -> break                                /* [S4] Gate.cpp:208 */
        :: else                                               /* [S4] Gate.cpp:208 */
        fi
     od;
     cur = 0;
#if !defined(BREAK_NO_RESHUT)
     if
     :: gExit ->                                              /* [S5] Gate.cpp:213 */
        thr = SHUT                                            /* [S6] Gate.cpp:215 */
     :: else                                                  /* [S5] Gate.cpp:213 */
     fi;
#endif
     d_step { setting[me] = 0; inBackend[me] = 0; ok = 0 }
     countOut(me)
  :: else
  fi;
  inCall[me] = 0
}

/* closeForExit, then the rest of ~Logger: free the backend only if the calls left. */
inline exitCall(me) {
  if
  /* A child forked while its parent's exit was under way finds the destructor's atexit entry
   * gone: its own exit() does not run it again. */
  :: exiter != FREE
#if defined(BREAK_WAIT_AT_OWN_GATE)
  /* Waits for no call at all, its own (an exit from a signal handler inside a call) included. */
  :: d_step { exiter == FREE -> gExit = 1; own = 0; exiter = me }            /* [X1] Gate.cpp:174 */
#else
  :: d_step { exiter == FREE -> gExit = 1; own = tCount[me]; exiter = me }   /* [X1] Gate.cpp:174 */
#endif
#if defined(BREAK_REOPEN)
     /* The gate opened again for the wait, as for a call that might otherwise be refused. */
     gExit = 0;
#endif
     do
     :: gCount == own ->                                      /* [X2] Gate.cpp:185 */
        d_step { watched = 0; own = 0 }                       /* watch(nullptr...), ~Logger */
        thr = SHUT;                                           /* ~Impl's shutThreshold */
        freed = 1;                                            /* impl_ deleted */
        break
     :: gCount != own                                         /* [X2] Gate.cpp:185: sleep */
     :: d_step { gCount != own ->                             /* [X2] Gate.cpp:185: deadline */
                 exitGivesUpOnlyForOthers = OTHERS_IN(me) }
        assert(exitGivesUpOnlyForOthers);
        d_step { thr = SHUT; gaveUp = 1; own = 0 }            /* [X3] Gate.cpp:188 */
        break
     od
  fi;
  /* exit() flushes standard output last. */
  atomic { noForeignBytes = (!inChild || (buf & ~(1 << me)) == 0); FLUSHED }
  assert(noForeignBytes)
}

/* afterForkInChild, on the forking thread of the child. */
inline childHandler(me) {
#if !defined(BREAK_NO_MASK)
  masked[me] = 1;                                                 /* [C0] Gate.cpp:287 */
#endif
#if !defined(BREAK_TID_AT_FORK_ONLY)
  RECORD_TID(me);                                                 /* [C7] Gate.cpp:288 */
#endif
  do
  :: atomic { mc = tCount[me]; ms = tSeq[me] }                    /* [C1] Gate.cpp:291 */
     d_step { w_exit = gExit; w_cnt = gCount; w_gen = gGen }      /* [C2] Gate.cpp:292 */
#if !defined(BREAK_NO_RESET_SEQUENCE)
     resetSeq[me] = ms;                                           /* [C3] Gate.cpp:293 */
#endif
     if
#if defined(BREAK_NO_RESET)
     :: d_step { resetDone = 1; midStep[me] = 0; mc = 0; ms = 0; w_exit = 0; w_cnt = 0;
                 w_gen = 0 }; break
#else
     :: d_step { CAS_HOLDS -> gGen = w_gen + 1; gCount = mc }     /* [C4] Gate.cpp:298 */
        if
        :: d_step { tCount[me] == mc && tSeq[me] == ms ->         /* [C5] Gate.cpp:299 */
                    resetDone = 1; midStep[me] = 0; inGate[me] = mc;
                    mc = 0; ms = 0; w_exit = 0; w_cnt = 0; w_gen = 0 }; break
        :: d_step { !(tCount[me] == mc && tSeq[me] == ms) -> skip }  /* [C5] Gate.cpp:299 */
        fi
     :: d_step { !CAS_HOLDS -> skip }                             /* [C4] Gate.cpp:298 */
#endif
     fi
  od;
  /* forkerInside; then the level: shut if the exit began, else the reported one again (apply:
   * the threshold, then spdlog's level). */
  inside = (tCount[me] != 0);
  if
  :: !watched
#if !defined(BREAK_NO_CHILD_SHUT)
  :: watched && gExit ->                                          /* [R1] Gate.cpp:313 */
     thr = SHUT                                                   /* [R2] Gate.cpp:314 */
#else
  :: watched && gExit
#endif
  :: watched && !gExit ->                                         /* [R1] Gate.cpp:313 */
     cur = rep;                                                   /* [R3] Gate.cpp:316: load */
     thr = cur;                                                   /* [R3] Gate.cpp:316: apply */
     d_step { noCallInsideFreedBackend = !freed; spl = cur; cur = 0 }
     assert(noCallInsideFreedBackend)
  fi;
  if
  :: !watched || holder == FREE                                   /* [K1] Gate.cpp:322 */
  :: watched && holder != FREE ->                                 /* [K1] Gate.cpp:322 */
     if
#if !defined(BREAK_MEND_OWN)
     :: inside && (tids[me] & (1 << ownerTid)) != 0               /* [K2] Gate.cpp:327 */
#endif
     :: else ->                                                   /* [K2] Gate.cpp:327 */
        d_step { holder = FREE; ownerTid = 0 }                    /* [K3] Gate.cpp:328 */
#if !defined(BREAK_NO_PURGE)
        buf = 0                                                   /* [K4] Gate.cpp:332 */
#endif
     fi
  fi;
  d_step { mended = 1; inside = 0; masked[me] = 0 }               /* [C6] Gate.cpp:273 */
}

/* fork(): the prepare handler, then the parent goes on or the model follows the child. Leaves
 * ok = 1 in the child. */
inline forkCall(me) {
#if defined(BREAK_TID_AT_FORK_ONLY)
  /* Only the id before the last fork: a child forked again before its handler ran misses it. */
  tids[me] = (1 << TID(me));                                      /* [P1] Gate.cpp:260 */
#else
  RECORD_TID(me);                                                 /* [P1] Gate.cpp:260 */
#endif
  if
  :: skip
  :: d_step { inChild = 1; survivor = me; procGen++; resetDone = 0; mended = 0 }
     childHandler(me);
     ok = 1
  fi
}

/* What the forking thread does next in a child: log once more, then exit. */
inline inTheChild(me) {
  logCall(me, R_CNT);
  exitCall(me)
}

active [NT] proctype Thread() provided (RUNS(_pid, 0)) {
  LOCALS;
  if
  :: ROLE(_pid) == R_LOG -> logCall(_pid, R_LOG)
  :: ROLE(_pid) == R_CNT -> logCall(_pid, R_CNT)
  :: ROLE(_pid) == R_SET -> setCall(_pid)
  :: ROLE(_pid) == R_EXIT -> exitCall(_pid)
  :: ROLE(_pid) == R_FORK -> forkCall(_pid); ok = 0
  :: ROLE(_pid) == R_LOGFORK -> logCall(_pid, R_LOG); forkCall(_pid); ok = 0
  fi;
  if
  :: inChild && survivor == _pid && ROLE(_pid) != R_EXIT -> inTheChild(_pid)
  :: else
  fi;
  over[_pid] = 1
}

#if NSIG > 0
/* The signal handler that forks, one process for each depth of nesting on thread SIGT. In the
 * child it may exit the process from inside the handler; else it returns. */
active [MAXDEPTH] proctype Handler() provided (RUNS(SIGT, _pid - NT + 1)) {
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

/* Checks the invariants in every state. */
active proctype Watch() {
end_idle:
  if
  :: d_step { freed && ANY_IN_BACKEND -> noCallInsideFreedBackend = 0 }
     assert(noCallInsideFreedBackend)
  :: d_step { inChild && mended && holder != FREE && holder != survivor ->
              childSinkLockFree = 0 }
     assert(childSinkLockFree)
  :: d_step { inChild && resetDone && !midStep[survivor] && gCount != tCount[survivor] ->
              childCountIsOwn = 0 }
     assert(childCountIsOwn)
  :: d_step { gaveUp && !ANY_SETTING && thr != SHUT && (!inChild || mended) ->
              thresholdShutAfterGiveUp = 0 }
     assert(thresholdShutAfterGiveUp)
  :: timeout -> noDeadlock = ALLDONE; assert(noDeadlock)
  fi
}
