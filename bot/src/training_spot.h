#pragma once

// Whether the character was at its training point, and whether it has left it on the
// bot's own trip (a teleport, an item task, a logout) and is not back yet.
struct TrainingSpot {
    bool was_training = false;
    bool left_by_itself = false;

    // The bot leaves the point by itself: the next absence is no kill and nothing to wait
    // out in the safe zone.
    void leave()
    {
        if (was_training)
            left_by_itself = true;
        was_training = false;
    }
};
