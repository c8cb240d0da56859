// Deleting an object whose teardown is long (a file dialog saves its state to disk and takes its
// widgets and windows down), and other long work that can wait (making a window ahead), at a moment
// when the GUI thread has nothing else to do, rather than at a set time, which may fall in a long
// job's progress or its first paint afterwards.
#pragma once

#include <functional>

class QObject;

namespace orvane {

// Deletes `object` on the GUI thread once no modal or popup window shows and the program has run
// little for a second (its GUI thread ran the user's work otherwise, or its workers made what the
// GUI thread waits for); after half a minute busy it goes at
// the next moment without such a window. It goes sooner with its parent, and when the application
// is about to quit. An object already waiting is not counted twice.
void deleteWhenIdle(QObject* object);

// Runs `work` on the GUI thread at such an idle moment, in turn with the deletions waiting (one of
// either per moment, the oldest first), unless `context` went meanwhile; dropped when the
// application is about to quit.
void runWhenIdle(QObject* context, std::function<void()> work);

} // namespace orvane
