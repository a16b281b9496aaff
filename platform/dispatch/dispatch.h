#pragma once

// Everything of the concurrency layer, for files that use most of it.
#include "platform/dispatch/actor.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/generation.h"
#include "platform/dispatch/locked.h"
#include "platform/dispatch/sleep.h"
#include "platform/dispatch/task.h"
#include "platform/dispatch/task_group.h"
#include "platform/dispatch/task_local.h"
#include "platform/dispatch/test_clock.h"
#include "platform/dispatch/thread.h"
#include "platform/dispatch/timer.h"
