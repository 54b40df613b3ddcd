#pragma once

#include <functional>

class FrameClock;
class QQmlApplicationEngine;
class QObject;

// What the window benchmarks share: how they draw, load the window
// documents, wait on frames and read their own cost.
namespace window_bench {

// One render thread and no wait for the vertical blank, so that a frame
// interval is what the frame cost. Before the application is made.
void drawUnthrottled();
// Loads the window documents with `app` as the window's application
// object; false (said on stderr) when they do not load.
bool loadWindowDocuments(QQmlApplicationEngine& engine, QObject* app);
// Runs the event loop until `done` holds after a swapped frame, or the
// time runs out; false on time-out.
bool untilFrame(FrameClock& clock, const std::function<bool()>& done, int timeoutMs);
// Runs the event loop for `ms`.
void spin(int ms);
// Resident memory of this process, after giving freed memory back.
double rssMiB();
// CPU time of the whole process (every thread) in ms: on a busy machine
// the wall-clock figures say more of the other processes than of ours.
double cpuMs();

} // namespace window_bench
