// Kick network: 44 inputs, 30 hidden and 14 output logistic units in one flat
// working area, with its two weight files.
#pragma once

constexpr int NeuralSize = 1874;
constexpr int InputCount = 44;
constexpr int HiddenCount = 30;
constexpr int OutputCount = 14;
constexpr int W1Base = 45;        // W1[j][i] at W1Base + 30*j + (i-1)
constexpr int HiddenBase = 1395;  // h0 at 1395, hi at 1395 + i
constexpr int W2Base = 1426;      // W2[j][k] at W2Base + 14*j + (k-1)
constexpr int OutputBase = 1859;  // ok at 1859 + k

struct Neural {
  double KickNeural[NeuralSize] = {};
};

extern Neural neural;

inline double& W1(double* net, int j, int i) { return net[W1Base + 30 * j + (i - 1)]; }
inline double& W2(double* net, int j, int k) { return net[W2Base + 14 * j + (k - 1)]; }
inline double& HiddenSignal(double* net, int i) { return net[HiddenBase + i]; }
inline double& OutputSignal(double* net, int k) { return net[OutputBase + k]; }

void propargate(double* net);
void loadneural(double* net, const char* file1, const char* file2);
void saveneural(double* net, const char* file1, const char* file2);
void printneural(double* net);
