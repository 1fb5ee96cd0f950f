#pragma once

/** The shaping of one sample written out independently of the engine: single
    precision, one rounding per operation (contraction is off for the whole
    build), with the generator state at its fixed 0.5. Shared by the in-process
    and the module tests, which compare the plug-in's output with it bit for bit.
*/
inline float shapeSample (float x, float gain, float drive, float chaos)
{
    const float state = 0.5f;
    const float p = drive * x;
    const float q = p * x;
    const float r = gain * x;
    const float s = q + r;
    const float t = chaos * state;
    return s + t;
}
