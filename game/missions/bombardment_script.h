#pragma once
// One incoming artillery shell that no unit fires: placed at its point of
// impact, it waits, lets the incoming sound swell, explodes there as a battle
// explosion with the ground as the object hit, and removes itself.
#include "engine/audio/audio.h"
#include "engine/core/component.h"
#include "engine/routine/routine.h"

namespace brask {

class BombardmentScript final : public eng::Component {
public:
    // From the start of the object's life to the start of the incoming sound.
    float delay = 0.f;

    // The sound starts this far into its clip and swells over fadeSeconds to
    // volumeShare of the master sound volume; the blast comes blastAfter
    // seconds after the sound began, and the object goes removeAfter seconds later.
    float clipStart = 1.3f;
    float fadeSeconds = 2.f;
    float volumeShare = 0.35f;
    float blastAfter = 2.7f;
    float removeAfter = 6.2f;
    float power = 8.f;
    int blastSoundType = 3;

    void beforeFirstFrame() override;

    template <class F>
    static void describe(F& f) {
        f.add("delay", &BombardmentScript::delay);
        f.add("clipStart", &BombardmentScript::clipStart);
        f.add("fadeSeconds", &BombardmentScript::fadeSeconds);
        f.add("volumeShare", &BombardmentScript::volumeShare);
        f.add("blastAfter", &BombardmentScript::blastAfter);
        f.add("removeAfter", &BombardmentScript::removeAfter);
        f.add("power", &BombardmentScript::power);
        f.add("blastSoundType", &BombardmentScript::blastSoundType);
    }

    // Where it is: waiting, the sound swelling, or blown (waiting to be removed).
    enum class Stage { waiting, incoming, blown };
    Stage stage() const { return stage_; }

private:
    eng::Ref<eng::AudioSource> AS;
    Stage stage_ = Stage::waiting;

    eng::Routine BombardmentCoroutine();
};

}  // namespace brask
