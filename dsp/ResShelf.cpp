/*
 * Turns a shelf band's gain and frequency into the section settings (frequency multiple, gain in
 * dB, Q) that together form a resonant shelf, by interpolating constant curve tables. Logarithms
 * of the tables are taken once at load; a request then locates its gain, and for a low shelf its
 * frequency, between neighbouring table entries. Frequency multiples and Qs are mixed in the
 * logarithm, gains linearly from the raw tables. A memo owned by the caller keeps the last
 * position and its exponentials, so a repeated request skips the costly math. High shelves yield
 * two sections, low shelves three.
 */
#include <cmath>
#include <cstring>

#include "dsp/ResShelf.h"

namespace chstrip {

namespace tevrin {

// The four rows sit at 3, 6, 12 and 18 dB, the breakpoints HighShelfSections tests for, so rows
// and breakpoints must change together. The bell gain in column 3 is opposite in sign to the
// shelf: positive in this cut table, negative in kHfBoost. The other columns must stay above zero
// because their logarithms are taken. The extern declarations in the header give these const
// arrays external linkage.
const float kHfCut[4][5] = {
    {0.2113f, 0.4987f, 0.1206f, 0.842f, 0.4899f},
    {0.2466f, 0.4926f, 0.1161f, 1.44f, 0.5009f},
    {0.3397f, 0.4716f, 0.1077f, 2.088f, 0.5094f},
    {0.4916f, 0.4397f, 0.1137f, 2.61f, 0.5309f},
};

// Same breakpoints and columns as kHfCut, but not its mirror: frequencies, Qs and bell gains
// differ. The switch between the tables at 0 dB makes no jump in level, since the shelf gain and
// the bell gain both reach 0 there.
const float kHfBoost[4][5] = {
    {0.2099f, 0.4981f, 0.1131f, -0.771f, 0.4749f},
    {0.2304f, 0.4926f, 0.1086f, -1.444f, 0.5012f},
    {0.2984f, 0.4716f, 0.1035f, -2.41f, 0.5377f},
    {0.4073f, 0.4397f, 0.1133f, -3.504f, 0.5937f},
};

// Must be positive and strictly ascending: LowShelfSections searches the points in order and
// divides by the difference of neighbouring logarithms, which would be zero for two equal points.
const float kLfResHz[5] = {30.0f, 60.0f, 100.0f, 200.0f, 400.0f};

// Rows 0 (+1.5 dB) and 23 (-18 dB) are measured. The +18 dB row mirrors the
// -18 dB one and the -1.5 dB row mirrors the +1.5 dB one (gains negated);
// the rows between follow |gain| smoothly: frequency multiples and Qs
// geometrically, the shelf gain as a ratio to its nominal gain, the bell
// gains linearly. Every value stays monotone from row to row.
const float kLfRes[24][5][9] = {
    // row 0: +1.5 dB
    {
        {2.7197f, 1.468f, 0.7398f, 1.0582f, 0.446f, 0.6439f, 3.8325f, -0.542f, 0.2439f},
        {2.9143f, 1.43f, 0.63f, 1.4482f, 0.791f, 0.5108f, 3.2752f, -1.07f, 0.3592f},
        {2.1566f, 1.43f, 0.5829f, 1.5633f, 0.441f, 0.4955f, 4.7383f, -0.913f, 0.5572f},
        {1.1712f, 1.431f, 0.5148f, 1.7503f, 0.957f, 0.5324f, 3.9521f, -1.055f, 0.5456f},
        {0.9856f, 1.431f, 0.5151f, 2.2221f, 1.715f, 0.4512f, 3.5043f, -1.856f, 0.5253f},
    },
    // row 1: +3.0 dB
    {
        {2.6739f, 2.913f, 0.6948f, 1.041f, 0.973f, 0.6408f, 4.2905f, -0.731f, 0.2604f},
        {2.8349f, 2.845f, 0.6071f, 1.3847f, 1.215f, 0.5216f, 3.6044f, -1.202f, 0.3729f},
        {2.1404f, 2.846f, 0.5685f, 1.4849f, 0.851f, 0.5081f, 4.9105f, -1.034f, 0.5533f},
        {1.2141f, 2.848f, 0.5149f, 1.635f, 1.097f, 0.5471f, 4.5036f, -0.991f, 0.5665f},
        {1.0186f, 2.848f, 0.5069f, 2.0291f, 1.923f, 0.4661f, 4.1055f, -1.715f, 0.5739f},
    },
    // row 2: +4.5 dB
    {
        {2.6288f, 4.335f, 0.6526f, 1.024f, 1.501f, 0.6378f, 4.8032f, -0.919f, 0.2779f},
        {2.7576f, 4.246f, 0.585f, 1.3239f, 1.64f, 0.5327f, 3.9668f, -1.335f, 0.3872f},
        {2.1243f, 4.247f, 0.5544f, 1.4105f, 1.261f, 0.521f, 5.0889f, -1.155f, 0.5493f},
        {1.2586f, 4.25f, 0.5149f, 1.5272f, 1.236f, 0.5622f, 5.132f, -0.927f, 0.5882f},
        {1.0528f, 4.251f, 0.4988f, 1.8529f, 2.131f, 0.4816f, 4.8099f, -1.575f, 0.627f},
    },
    // row 3: +6.0 dB
    {
        {2.5845f, 5.735f, 0.6129f, 1.0074f, 2.028f, 0.6347f, 5.3772f, -1.108f, 0.2967f},
        {2.6825f, 5.633f, 0.5637f, 1.2659f, 2.064f, 0.544f, 4.3655f, -1.467f, 0.402f},
        {2.1084f, 5.634f, 0.5407f, 1.3398f, 1.671f, 0.5343f, 5.2738f, -1.276f, 0.5454f},
        {1.3046f, 5.638f, 0.515f, 1.4266f, 1.376f, 0.5778f, 5.8481f, -0.863f, 0.6107f},
        {1.0881f, 5.64f, 0.4908f, 1.692f, 2.34f, 0.4975f, 5.6351f, -1.434f, 0.685f},
    },
    // row 4: +7.5 dB
    {
        {2.5409f, 7.111f, 0.5757f, 0.991f, 2.555f, 0.6317f, 6.0198f, -1.297f, 0.3167f},
        {2.6094f, 7.004f, 0.5432f, 1.2103f, 2.488f, 0.5556f, 4.8044f, -1.599f, 0.4174f},
        {2.0925f, 7.006f, 0.5274f, 1.2726f, 2.081f, 0.5479f, 5.4654f, -1.397f, 0.5416f},
        {1.3524f, 7.012f, 0.5151f, 1.3326f, 1.516f, 0.5937f, 6.6642f, -0.799f, 0.634f},
        {1.1246f, 7.015f, 0.4829f, 1.5451f, 2.548f, 0.514f, 6.6019f, -1.294f, 0.7484f},
    },
    // row 5: +9.0 dB
    {
        {2.4981f, 8.465f, 0.5407f, 0.9748f, 3.083f, 0.6287f, 6.7392f, -1.486f, 0.3381f},
        {2.5383f, 8.362f, 0.5234f, 1.1573f, 2.913f, 0.5674f, 5.2873f, -1.731f, 0.4333f},
        {2.0768f, 8.364f, 0.5143f, 1.2088f, 2.491f, 0.5619f, 5.664f, -1.518f, 0.5377f},
        {1.4019f, 8.372f, 0.5151f, 1.2448f, 1.656f, 0.6102f, 7.5941f, -0.735f, 0.6583f},
        {1.1623f, 8.376f, 0.4752f, 1.4109f, 2.756f, 0.531f, 7.7345f, -1.153f, 0.8176f},
    },
    // row 6: +10.5 dB
    {
        {2.4559f, 9.796f, 0.5078f, 0.959f, 3.61f, 0.6257f, 7.5445f, -1.674f, 0.3609f},
        {2.4691f, 9.704f, 0.5043f, 1.1065f, 3.337f, 0.5794f, 5.8189f, -1.864f, 0.4499f},
        {2.0612f, 9.708f, 0.5016f, 1.1482f, 2.9f, 0.5762f, 5.8698f, -1.639f, 0.5339f},
        {1.4533f, 9.717f, 0.5152f, 1.1627f, 1.795f, 0.627f, 8.6538f, -0.672f, 0.6835f},
        {1.2013f, 9.723f, 0.4676f, 1.2884f, 2.964f, 0.5485f, 9.0615f, -1.013f, 0.8933f},
    },
    // row 7: +12.0 dB
    {
        {2.4145f, 11.104f, 0.4769f, 0.9433f, 4.138f, 0.6227f, 8.4461f, -1.863f, 0.3852f},
        {2.4018f, 11.032f, 0.486f, 1.058f, 3.762f, 0.5917f, 6.4038f, -1.996f, 0.4671f},
        {2.0457f, 11.037f, 0.4892f, 1.0907f, 3.31f, 0.5908f, 6.0831f, -1.76f, 0.5302f},
        {1.5065f, 11.048f, 0.5152f, 1.0861f, 1.935f, 0.6444f, 9.8614f, -0.608f, 0.7097f},
        {1.2415f, 11.056f, 0.4601f, 1.1765f, 3.172f, 0.5667f, 10.6161f, -0.872f, 0.9759f},
    },
    // row 8: +13.5 dB
    {
        {2.3738f, 12.389f, 0.4479f, 0.928f, 4.665f, 0.6197f, 9.4554f, -2.052f, 0.4112f},
        {2.3364f, 12.346f, 0.4683f, 1.0116f, 4.186f, 0.6043f, 7.0475f, -2.128f, 0.485f},
        {2.0303f, 12.352f, 0.4771f, 1.036f, 3.72f, 0.6059f, 6.3041f, -1.881f, 0.5264f},
        {1.5617f, 12.365f, 0.5153f, 1.0145f, 2.075f, 0.6622f, 11.2374f, -0.544f, 0.7368f},
        {1.2832f, 12.374f, 0.4528f, 1.0744f, 3.38f, 0.5854f, 12.4374f, -0.732f, 1.0662f},
    },
    // row 9: +15.0 dB
    {
        {2.3338f, 13.651f, 0.4207f, 0.9129f, 5.192f, 0.6168f, 10.5853f, -2.241f, 0.439f},
        {2.2727f, 13.645f, 0.4513f, 0.9672f, 4.61f, 0.6171f, 7.756f, -2.26f, 0.5035f},
        {2.0151f, 13.653f, 0.4653f, 0.9841f, 4.13f, 0.6213f, 6.5332f, -2.002f, 0.5227f},
        {1.6189f, 13.667f, 0.5154f, 0.9477f, 2.215f, 0.6805f, 12.8055f, -0.48f, 0.765f},
        {1.3262f, 13.679f, 0.4455f, 0.9811f, 3.589f, 0.6048f, 14.5713f, -0.591f, 1.1649f},
    },
    // row 10: +16.5 dB
    {
        {2.2945f, 14.89f, 0.3951f, 0.898f, 5.72f, 0.6138f, 11.8503f, -2.429f, 0.4686f},
        {2.2107f, 14.929f, 0.4348f, 0.9248f, 5.035f, 0.6302f, 8.5357f, -2.393f, 0.5228f},
        {1.9999f, 14.939f, 0.4538f, 0.9348f, 4.54f, 0.6371f, 6.7706f, -2.123f, 0.519f},
        {1.6781f, 14.955f, 0.5154f, 0.8852f, 2.354f, 0.6993f, 14.5924f, -0.416f, 0.7943f},
        {1.3706f, 14.97f, 0.4384f, 0.8959f, 3.797f, 0.6248f, 17.0712f, -0.451f, 1.2727f},
    },
    // row 11: +18.0 dB
    {
        {2.2558f, 16.107f, 0.3711f, 0.8834f, 6.247f, 0.6109f, 13.2664f, -2.618f, 0.5002f},
        {2.1505f, 16.199f, 0.419f, 0.8842f, 5.459f, 0.6436f, 9.3937f, -2.525f, 0.5428f},
        {1.9849f, 16.211f, 0.4426f, 0.8879f, 4.95f, 0.6533f, 7.0166f, -2.244f, 0.5153f},
        {1.7396f, 16.229f, 0.5155f, 0.8269f, 2.494f, 0.7186f, 16.6286f, -0.352f, 0.8247f},
        {1.4166f, 16.247f, 0.4314f, 0.8181f, 4.005f, 0.6455f, 20.0f, -0.31f, 1.3904f},
    },
    // row 12: -1.5 dB
    {
        {2.7197f, -1.468f, 0.7398f, 1.0582f, -0.446f, 0.6439f, 3.8325f, 0.542f, 0.2439f},
        {2.9143f, -1.43f, 0.63f, 1.4482f, -0.791f, 0.5108f, 3.2752f, 1.07f, 0.3592f},
        {2.1566f, -1.43f, 0.5829f, 1.5633f, -0.441f, 0.4955f, 4.7383f, 0.913f, 0.5572f},
        {1.1712f, -1.431f, 0.5148f, 1.7503f, -0.957f, 0.5324f, 3.9521f, 1.055f, 0.5456f},
        {0.9856f, -1.431f, 0.5151f, 2.2221f, -1.715f, 0.4512f, 3.5043f, 1.856f, 0.5253f},
    },
    // row 13: -3.0 dB
    {
        {2.6739f, -2.913f, 0.6948f, 1.041f, -0.973f, 0.6408f, 4.2905f, 0.731f, 0.2604f},
        {2.8349f, -2.845f, 0.6071f, 1.3847f, -1.215f, 0.5216f, 3.6044f, 1.202f, 0.3729f},
        {2.1404f, -2.846f, 0.5685f, 1.4849f, -0.851f, 0.5081f, 4.9105f, 1.034f, 0.5533f},
        {1.2141f, -2.848f, 0.5149f, 1.635f, -1.097f, 0.5471f, 4.5036f, 0.991f, 0.5665f},
        {1.0186f, -2.848f, 0.5069f, 2.0291f, -1.923f, 0.4661f, 4.1055f, 1.715f, 0.5739f},
    },
    // row 14: -4.5 dB
    {
        {2.6288f, -4.335f, 0.6526f, 1.024f, -1.501f, 0.6378f, 4.8032f, 0.919f, 0.2779f},
        {2.7576f, -4.246f, 0.585f, 1.3239f, -1.64f, 0.5327f, 3.9668f, 1.335f, 0.3872f},
        {2.1243f, -4.247f, 0.5544f, 1.4105f, -1.261f, 0.521f, 5.0889f, 1.155f, 0.5493f},
        {1.2586f, -4.25f, 0.5149f, 1.5272f, -1.236f, 0.5622f, 5.132f, 0.927f, 0.5882f},
        {1.0528f, -4.251f, 0.4988f, 1.8529f, -2.131f, 0.4816f, 4.8099f, 1.575f, 0.627f},
    },
    // row 15: -6.0 dB
    {
        {2.5845f, -5.735f, 0.6129f, 1.0074f, -2.028f, 0.6347f, 5.3772f, 1.108f, 0.2967f},
        {2.6825f, -5.633f, 0.5637f, 1.2659f, -2.064f, 0.544f, 4.3655f, 1.467f, 0.402f},
        {2.1084f, -5.634f, 0.5407f, 1.3398f, -1.671f, 0.5343f, 5.2738f, 1.276f, 0.5454f},
        {1.3046f, -5.638f, 0.515f, 1.4266f, -1.376f, 0.5778f, 5.8481f, 0.863f, 0.6107f},
        {1.0881f, -5.64f, 0.4908f, 1.692f, -2.34f, 0.4975f, 5.6351f, 1.434f, 0.685f},
    },
    // row 16: -7.5 dB
    {
        {2.5409f, -7.111f, 0.5757f, 0.991f, -2.555f, 0.6317f, 6.0198f, 1.297f, 0.3167f},
        {2.6094f, -7.004f, 0.5432f, 1.2103f, -2.488f, 0.5556f, 4.8044f, 1.599f, 0.4174f},
        {2.0925f, -7.006f, 0.5274f, 1.2726f, -2.081f, 0.5479f, 5.4654f, 1.397f, 0.5416f},
        {1.3524f, -7.012f, 0.5151f, 1.3326f, -1.516f, 0.5937f, 6.6642f, 0.799f, 0.634f},
        {1.1246f, -7.015f, 0.4829f, 1.5451f, -2.548f, 0.514f, 6.6019f, 1.294f, 0.7484f},
    },
    // row 17: -9.0 dB
    {
        {2.4981f, -8.465f, 0.5407f, 0.9748f, -3.083f, 0.6287f, 6.7392f, 1.486f, 0.3381f},
        {2.5383f, -8.362f, 0.5234f, 1.1573f, -2.913f, 0.5674f, 5.2873f, 1.731f, 0.4333f},
        {2.0768f, -8.364f, 0.5143f, 1.2088f, -2.491f, 0.5619f, 5.664f, 1.518f, 0.5377f},
        {1.4019f, -8.372f, 0.5151f, 1.2448f, -1.656f, 0.6102f, 7.5941f, 0.735f, 0.6583f},
        {1.1623f, -8.376f, 0.4752f, 1.4109f, -2.756f, 0.531f, 7.7345f, 1.153f, 0.8176f},
    },
    // row 18: -10.5 dB
    {
        {2.4559f, -9.796f, 0.5078f, 0.959f, -3.61f, 0.6257f, 7.5445f, 1.674f, 0.3609f},
        {2.4691f, -9.704f, 0.5043f, 1.1065f, -3.337f, 0.5794f, 5.8189f, 1.864f, 0.4499f},
        {2.0612f, -9.708f, 0.5016f, 1.1482f, -2.9f, 0.5762f, 5.8698f, 1.639f, 0.5339f},
        {1.4533f, -9.717f, 0.5152f, 1.1627f, -1.795f, 0.627f, 8.6538f, 0.672f, 0.6835f},
        {1.2013f, -9.723f, 0.4676f, 1.2884f, -2.964f, 0.5485f, 9.0615f, 1.013f, 0.8933f},
    },
    // row 19: -12.0 dB
    {
        {2.4145f, -11.104f, 0.4769f, 0.9433f, -4.138f, 0.6227f, 8.4461f, 1.863f, 0.3852f},
        {2.4018f, -11.032f, 0.486f, 1.058f, -3.762f, 0.5917f, 6.4038f, 1.996f, 0.4671f},
        {2.0457f, -11.037f, 0.4892f, 1.0907f, -3.31f, 0.5908f, 6.0831f, 1.76f, 0.5302f},
        {1.5065f, -11.048f, 0.5152f, 1.0861f, -1.935f, 0.6444f, 9.8614f, 0.608f, 0.7097f},
        {1.2415f, -11.056f, 0.4601f, 1.1765f, -3.172f, 0.5667f, 10.6161f, 0.872f, 0.9759f},
    },
    // row 20: -13.5 dB
    {
        {2.3738f, -12.389f, 0.4479f, 0.928f, -4.665f, 0.6197f, 9.4554f, 2.052f, 0.4112f},
        {2.3364f, -12.346f, 0.4683f, 1.0116f, -4.186f, 0.6043f, 7.0475f, 2.128f, 0.485f},
        {2.0303f, -12.352f, 0.4771f, 1.036f, -3.72f, 0.6059f, 6.3041f, 1.881f, 0.5264f},
        {1.5617f, -12.365f, 0.5153f, 1.0145f, -2.075f, 0.6622f, 11.2374f, 0.544f, 0.7368f},
        {1.2832f, -12.374f, 0.4528f, 1.0744f, -3.38f, 0.5854f, 12.4374f, 0.732f, 1.0662f},
    },
    // row 21: -15.0 dB
    {
        {2.3338f, -13.651f, 0.4207f, 0.9129f, -5.192f, 0.6168f, 10.5853f, 2.241f, 0.439f},
        {2.2727f, -13.645f, 0.4513f, 0.9672f, -4.61f, 0.6171f, 7.756f, 2.26f, 0.5035f},
        {2.0151f, -13.653f, 0.4653f, 0.9841f, -4.13f, 0.6213f, 6.5332f, 2.002f, 0.5227f},
        {1.6189f, -13.667f, 0.5154f, 0.9477f, -2.215f, 0.6805f, 12.8055f, 0.48f, 0.765f},
        {1.3262f, -13.679f, 0.4455f, 0.9811f, -3.589f, 0.6048f, 14.5713f, 0.591f, 1.1649f},
    },
    // row 22: -16.5 dB
    {
        {2.2945f, -14.89f, 0.3951f, 0.898f, -5.72f, 0.6138f, 11.8503f, 2.429f, 0.4686f},
        {2.2107f, -14.929f, 0.4348f, 0.9248f, -5.035f, 0.6302f, 8.5357f, 2.393f, 0.5228f},
        {1.9999f, -14.939f, 0.4538f, 0.9348f, -4.54f, 0.6371f, 6.7706f, 2.123f, 0.519f},
        {1.6781f, -14.955f, 0.5154f, 0.8852f, -2.354f, 0.6993f, 14.5924f, 0.416f, 0.7943f},
        {1.3706f, -14.97f, 0.4384f, 0.8959f, -3.797f, 0.6248f, 17.0712f, 0.451f, 1.2727f},
    },
    // row 23: -18.0 dB
    {
        {2.2558f, -16.107f, 0.3711f, 0.8834f, -6.247f, 0.6109f, 13.2664f, 2.618f, 0.5002f},
        {2.1505f, -16.199f, 0.419f, 0.8842f, -5.459f, 0.6436f, 9.3937f, 2.525f, 0.5428f},
        {1.9849f, -16.211f, 0.4426f, 0.8879f, -4.95f, 0.6533f, 7.0166f, 2.244f, 0.5153f},
        {1.7396f, -16.229f, 0.5155f, 0.8269f, -2.494f, 0.7186f, 16.6286f, 0.352f, 0.8247f},
        {1.4166f, -16.247f, 0.4314f, 0.8181f, -4.005f, 0.6455f, 20.0f, 0.31f, 1.3904f},
    },
};

}  // namespace tevrin

namespace {

// Logarithms of the low-shelf table, taken once: the EQ reads the table
// every 16 samples per resonant band.
struct LfLogs {
    // Indexed exactly like kLfRes, so one row, point and column triple addresses both a value and
    // its logarithm. Columns 1, 4 and 7 hold a placeholder 0 and must not be read as gains.
    float v[24][5][9];
    float hz[5];
    // The high-shelf rows likewise ({hzMul0, q0, hzMul1, -, q1}; gains stay 0).
    float hfCut[4][5], hfBoost[4][5];
    // Reads only the tables above, which are constant-initialized from literals and therefore
    // filled before any constructor runs at load.
    LfLogs() {
        for (int r = 0; r < 4; ++r)
            for (int i = 0; i < 5; ++i) {
                // Column 3 is a gain in dB and can be negative, as -0.771 in the first boost row,
                // where a logarithm would give NaN. HighShelfSections takes that column from the
                // raw table instead.
                hfCut[r][i] = i == 3 ? 0.0f : std::log(tevrin::kHfCut[r][i]);
                hfBoost[r][i] = i == 3 ? 0.0f : std::log(tevrin::kHfBoost[r][i]);
            }
        // In each low-shelf row the gains are the middle value of every group of three, hence the
        // i % 3 == 1 test.
        for (int r = 0; r < 24; ++r)
            for (int p = 0; p < 5; ++p)
                for (int i = 0; i < 9; ++i)  // gains (signed) are mixed linearly
                    v[r][p][i] = i % 3 == 1 ? 0.0f : std::log(tevrin::kLfRes[r][p][i]);
        for (int p = 0; p < 5; ++p) hz[p] = std::log(tevrin::kLfResHz[p]);
    }
};

// Built at load time, so the audio thread never runs the first-use guard.
const LfLogs kLogs;

// Usable once this unit's own load-time initialization has run. Code in another unit's static
// initializer has no guarantee of that, so it should not ask for shelf sections.
inline const LfLogs& Logs() { return kLogs; }

// Geometric mix of two table values, from their logarithms.
inline float GeoMix(float lnA, float lnB, float t) { return std::exp(lnA + t * (lnB - lnA)); }

// Picks the pair of rows around |gainDb| and mixes them by t, the position between them on a
// logarithmic dB scale. The band frequency plays no part, because the multiples depend on the gain
// alone. Example: -4.5 dB lies between cut rows 0 and 1 with t = log2(1.5) = 0.585, so the bell
// gets 0.842 + 0.585 * (1.44 - 0.842) = about 1.19 dB.
ResShelf HighShelfSections(float gainDb, ResShelfMemo& memo) {
    const float G = std::fabs(gainDb);
    // Zero, including negative zero, takes the boost table. The choice of logarithms and the sign
    // bit in the key below use the same test and must stay in step with it.
    const float(*table)[5] = gainDb < 0.0f ? tevrin::kHfCut : tevrin::kHfBoost;
    int a = 0, b = 0;
    float t = 0.0f, s = 1.0f;
    // Below the first row there is nothing to mix: a and b both stay at row 0 and only s shrinks
    // the bell gain towards 0. At 1.5 dB, s is 0.5. Frequencies and Qs hold their row 0 values.
    if (G < 3.0f) {
        s = G / 3.0f;
    } else if (G < 6.0f) {
        // The breakpoints double from 3 to 6 and from 6 to 12, so dividing by log(2) makes t run
        // from 0 to 1 across the interval. The step from 12 to 18 is a factor of 1.5, hence the
        // other divisor further down.
        a = 0, b = 1, t = std::log(G / 3.0f) / std::log(2.0f);
    } else if (G < 12.0f) {
        a = 1, b = 2, t = std::log(G / 6.0f) / std::log(2.0f);
    } else if (G <= 18.0f) {
        a = 2, b = 3, t = std::log(G / 12.0f) / std::log(1.5f);
    } else {
        // Past 18 dB the last row is held. Only the shelf section's own gain keeps following the
        // request, as it is not taken from the table.
        a = 2, b = 3, t = 1.0f;
    }
    const float* ra = table[a];
    const float* rb = table[b];
    const float(*logs)[5] = gainDb < 0.0f ? Logs().hfCut : Logs().hfBoost;
    const float* la = logs[a];
    const float* lb = logs[b];
    // Lower row and sign in one number, 0 to 5. The upper row needs no place in it: b equals a
    // only below 3 dB, where t is 0 and b has no influence.
    const int key = 2 * a + (gainDb < 0.0f ? 1 : 0);
    // A fresh memo has key -1 and a NaN mixIn, so the first call computes. A memo last used by a
    // low shelf holds a key of 8 or more and misses as well.
    if (!(key == memo.key && t == memo.mixIn)) {
        memo.key = key;
        memo.mixIn = t;
        // Not used by the high shelf. The memo's frequency position is left alone, since it
        // depends only on freqIn and stays valid for a later low-shelf call.
        memo.mixP = 0.0f;
        memo.ex[0][0] = GeoMix(la[0], lb[0], t);
        memo.ex[0][1] = GeoMix(la[1], lb[1], t);
        memo.ex[1][0] = GeoMix(la[2], lb[2], t);
        memo.ex[1][1] = GeoMix(la[4], lb[4], t);
    }
    ResShelf r;
    // The shelf gets the full requested gain, without a limit: at +24 dB it is 24, while the bell
    // stays at the last row's -3.504 dB.
    r.stage[0] = {memo.ex[0][0], gainDb, memo.ex[0][1]};
    // The bell gain is recomputed on each call, outside the memo, because below 3 dB it moves with
    // s while key and t stand still.
    r.stage[1] = {memo.ex[1][0], s * (ra[3] + t * (rb[3] - ra[3])), memo.ex[1][1]};
    // The third stage keeps its default of 0 dB.
    r.threeStages = false;
    return r;
}

// Mixes four table entries: two gain rows by u and two frequency points by p. Example: 60 Hz at +3
// dB gives row 1 with u = 0 and points 0 and 1 with p = 1, so the shelf comes out at the tabulated
// multiple 2.8349, gain 2.845 dB and Q 0.6071. Unlike the high shelf, the shelf gain itself comes
// from the table.
ResShelf LowShelfSections(float freqHz, float gainDb, ResShelfMemo& memo) {
    const float G = std::fabs(gainDb);
    // Position on the row scale, counted from the 1.5 dB row in steps of 1.5 dB.
    float w = G / 1.5f - 1.0f;
    int e;
    if (w < 0.0f) {
        w = 0.0f;
        e = 1;
    } else if (w > 10.9999f) {
        // Holds the position just under the last row, so gains from 18 dB up use u = 0.9999
        // between the last two rows. Taken through the branch below, w = 11 would give e = 12: a
        // boost would then mix row 11 with the first cut row, and a cut would index row 24, past
        // the table.
        w = 10.9999f;
        e = 11;
    } else {
        e = static_cast<int>(std::floor(w)) + 1;
    }
    // Fraction of the way from rowA to rowB, at least 0 and below 1.
    const float u = G >= 1.5f ? w - static_cast<float>(e - 1) : 0.0f;
    // e runs from 1 to 11, so rowA is 0 to 10 for boosts and 12 to 22 for cuts, and rowB stays in
    // the same half of the table. Example: -5 dB gives w = 2.33, e = 3, u = 0.33 and rowA = 14,
    // the -4.5 dB row, with -6 dB as rowB.
    const int rowA = gainDb >= 0.0f ? e - 1 : e + 11;
    const int rowB = rowA + 1;

    const float* hz = tevrin::kLfResHz;
    const LfLogs& L = Logs();
    // Bits, not value: NaN is a frequency like any other here.
    if (std::memcmp(&freqHz, &memo.freqIn, sizeof freqHz) != 0) {
        int lo;
        float lnf;
        // Frequencies outside 30 to 400 Hz are held at the nearest end: p becomes 0 below and 1
        // above.
        if (!(freqHz >= hz[0])) {  // NaN joins the low end
            lo = 0;
            lnf = L.hz[0];
        } else if (freqHz > hz[4]) {
            lo = 3;
            lnf = L.hz[4];
        } else {
            lnf = std::log(freqHz);
            // Each interval includes its upper point, so 100 Hz gives lo = 1 with p = 1. Starting
            // the next interval there with p = 0 would select the same table point, so the curve
            // is continuous across the boundaries. lo never exceeds 3, which keeps lo + 1 inside
            // the table.
            lo = lnf <= L.hz[1] ? 0 : lnf <= L.hz[2] ? 1 : lnf <= L.hz[3] ? 2 : 3;
        }
        const float lnLo = L.hz[lo], lnHi = L.hz[lo + 1];
        memo.freqIn = freqHz;
        memo.lo = lo;
        // Position between the two points on a logarithmic frequency scale: 300 Hz gives lo = 3
        // and p = ln(1.5) / ln(2) = 0.585. A fresh memo's lo = 0 and p = 0 are also what NaN maps
        // to, so a match on its initial NaN is correct too.
        memo.p = (lnf - lnLo) / (lnHi - lnLo);
    }
    const int lo = memo.lo;
    const float p = memo.p;
    // The high shelf's keys are 0..5; row and point pack above them.
    const int key = 8 + rowA * 8 + lo;
    // Must be evaluated before the three assignments below, or the comparison would always succeed
    // and stale exponentials would be used.
    const bool again = key == memo.key && u == memo.mixIn && p == memo.mixP;
    memo.key = key;
    memo.mixIn = u;
    memo.mixP = p;

    // Below the first row all three gains shrink in proportion towards 0 dB: at 0.75 dB they are
    // half of row 0 or row 12. Those two rows share their frequencies and Qs, so a gain passing
    // through zero changes nothing abruptly.
    const float s = G < 1.5f ? G / 1.5f : 1.0f;
    ResShelf r;
    const float* aLoRow = tevrin::kLfRes[rowA][lo];
    const float* aHiRow = tevrin::kLfRes[rowA][lo + 1];
    const float* bLoRow = tevrin::kLfRes[rowB][lo];
    const float* bHiRow = tevrin::kLfRes[rowB][lo + 1];
    const float* lnALoRow = L.v[rowA][lo];
    const float* lnAHiRow = L.v[rowA][lo + 1];
    const float* lnBLoRow = L.v[rowB][lo];
    const float* lnBHiRow = L.v[rowB][lo + 1];
#pragma GCC unroll 3
    // k is the section and j the value within it: 0 frequency multiple, 1 gain, 2 Q.
    for (int k = 0; k < 3; ++k) {
        float v[3];
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j) {
            const int i = 3 * k + j;
            const float aLo = aLoRow[i], aHi = aHiRow[i];
            const float bLo = bLoRow[i], bHi = bHiRow[i];
            if (j == 1) {  // gain: linear
                // Bilinear mix of the raw signed dB values. It runs even when the memo matches,
                // because gains are not stored there.
                v[j] = (1.0f - u) * ((1.0f - p) * aLo + p * aHi) + u * ((1.0f - p) * bLo + p * bHi);
            } else if (again) {
                // j is 0 or 2 here, so j >> 1 gives slot 0 for the frequency multiple and slot 1
                // for the Q.
                v[j] = memo.ex[k][j >> 1];
            } else {  // frequency multiple, Q: in the logarithm
                const float lnALo = lnALoRow[i], lnAHi = lnAHiRow[i];
                const float lnBLo = lnBLoRow[i], lnBHi = lnBHiRow[i];
                // A weighted mean of logarithms, so the result is a geometric mean. Halfway
                // between the first two points of row 0, the shelf multiple is sqrt(2.7197 *
                // 2.9143) = 2.8153.
                const float m =
                    (1.0f - u) * ((1.0f - p) * lnALo + p * lnAHi) + u * ((1.0f - p) * lnBLo + p * lnBHi);
                // All six slots are filled whenever the position changed, which is what lets the
                // next call trust every one of them when the key and both fractions match.
                v[j] = memo.ex[k][j >> 1] = std::exp(m);
            }
        }
        // s touches the gain only, after the mix, so the memo stays valid while a gain below 1.5
        // dB moves.
        r.stage[k] = {v[0], s * v[1], v[2]};
    }
    r.threeStages = true;
    return r;
}

}  // namespace

// For callers without a band to remember. The local memo starts empty, so the table mix is
// computed anew, and passing it on selects the four-argument overload rather than this one.
ResShelf TevrinResShelf(bool low, float freqHz, float gainDb) {
    ResShelfMemo memo;
    return TevrinResShelf(low, freqHz, gainDb, memo);
}

// The memo is both read and written, so concurrent calls need separate ones. Switching one memo
// between low and high shelves is allowed, since their key ranges do not overlap.
ResShelf TevrinResShelf(bool low, float freqHz, float gainDb, ResShelfMemo& memo) {
    // An infinite or NaN gain becomes 0 dB, which makes every section gain 0. NaN would otherwise
    // fail each range test in LowShelfSections and reach the conversion to int that picks the
    // table row. Frequency needs no such check here, as the low shelf limits it itself and the
    // high shelf ignores it.
    if (!std::isfinite(gainDb)) gainDb = 0.0f;
    return low ? LowShelfSections(freqHz, gainDb, memo) : HighShelfSections(gainDb, memo);
}

}  // namespace chstrip
