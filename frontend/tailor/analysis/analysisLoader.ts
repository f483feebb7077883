// The analysis service is a chunk of its own, loaded the first time an import or the panel needs
// it; one instance for the page, and a failed load is tried again on the next call.

import type { TailorAnalysis, TailorAnalysisDeps } from "./analysisTypes";

export type TailorAnalysisLoader = () => Promise<TailorAnalysis>;

export function tailorAnalysisLoader(deps: TailorAnalysisDeps): TailorAnalysisLoader {
  let loading: Promise<TailorAnalysis> | null = null;
  return () => {
    loading ??= import("./tailorAnalysisService").then(
      (module) => new module.TailorAnalysisService(deps),
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
    return loading;
  };
}
