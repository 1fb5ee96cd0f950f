#pragma once

/** The per-sample shaper: a linear term weighted by gain, a square term weighted
    by drive and a constant offset of chaos times the generator state.

    Everything is single precision and each operation is rounded on its own, in
    the order written: the build turns floating-point contraction off, so no
    fused multiply-add can merge two of the steps.
*/
class ChaosEngine
{
public:
    ChaosEngine() = default;

    /** Returns the generator to its initial state; the weights stay. */
    void reset() noexcept { state = 0.5f; }

    float processSample (float x) const noexcept
    {
        const float p = drive * x;
        const float q = p * x;
        const float r = gain * x;
        const float s = q + r;
        const float t = chaos * state;
        return s + t;
    }

    float gain = 1.0f;
    float drive = 1.0f;
    float chaos = 0.0f;
    float state = 0.5f;
};
