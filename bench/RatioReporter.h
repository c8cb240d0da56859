// Console reporter that also keeps each case's adjusted real times by name, so a benchmark can print
// the ratios between its cases after the table. With --benchmark_repetitions every repetition is
// kept: `times` holds the median of a case's repetitions and ratio() the median of the ratios of
// repetitions run in the same round, so one slow round under load does not decide the figure.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace orvane::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Median over the repetitions of each case.
    std::map<std::string, double> times;
    // Every repetition of each case, in the order run.
    std::map<std::string, std::vector<double>> repetitions;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.benchmark_name();
            std::vector<double>& kept = repetitions[name];
            kept.push_back(run.GetAdjustedRealTime());
            times[name] = median(kept);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool has(const std::string& name) const { return times.count(name) != 0; }

    // The median over repetitions of numerator / denominator, pairing the k-th repetitions (cases
    // with fewer repetitions pair what they have); 0 when either case is missing or took no time.
    double ratio(const std::string& numerator, const std::string& denominator) const
    {
        const auto top = repetitions.find(numerator);
        const auto bottom = repetitions.find(denominator);
        if (top == repetitions.end() || bottom == repetitions.end())
            return 0;
        std::vector<double> ratios;
        const std::size_t pairs = std::min(top->second.size(), bottom->second.size());
        for (std::size_t k = 0; k < pairs; ++k) {
            if (bottom->second[k] > 0)
                ratios.push_back(top->second[k] / bottom->second[k]);
        }
        return ratios.empty() ? 0 : median(ratios);
    }

    static double median(std::vector<double> values)
    {
        if (values.empty())
            return 0;
        const std::size_t middle = values.size() / 2;
        std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(middle), values.end());
        const double upper = values[middle];
        if (values.size() % 2 != 0)
            return upper;
        const double lower = *std::max_element(values.begin(), values.begin() + std::ptrdiff_t(middle));
        return (lower + upper) / 2;
    }
};

} // namespace orvane::bench
