#pragma once
// Whether the player has started the client, decided in one place for the
// play tap and for a late finding of the background integrity check, so a
// repair offer never lands over "Iniciando Quivex...".

#include <functional>
#include <mutex>

namespace quivex::shell {

class PlayLatch {
public:
    // Runs `start`, which answers whether the client started; from then on
    // offers are dropped.
    void play(const std::function<bool()>& start);
    // Runs `offer` unless the client was started; answers whether it ran.
    bool unlessPlayed(const std::function<void()>& offer);

private:
    std::mutex mutex_;
    bool played_ = false;
};

}  // namespace quivex::shell
