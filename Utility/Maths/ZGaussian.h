#pragma once

class ZRandom;

// A standard normal draw by the polar method from the generator's uniform draws. Every
// second call returns the spare value of the pair made by the call before it; the spare
// is kept per thread, so threads drawing at once never share or race on it (a spare made
// from one generator may still be returned for another on the same thread).
double gaussian(ZRandom& generator);
// The same from the process-wide generator.
double gaussian();
