// Show it: a narrated tour, from its setup through the live view to what it became. The tour
// service arrives as its own chunk; a tour keeps recording when the dialog or the panel closes.

import { useEffect, useMemo, useState } from "react";
import type { TimerApi } from "../../common/clock";
import { errorText } from "../../common/errorText";
import type { TourSetup } from "../tour/tourTypes";
import { useService } from "../../ui/useService";
import type { PanelTour, PanelTourService } from "./tailorPanelServices";
import { TourFinishedView } from "./tour/TourFinishedView";
import { TourLiveView } from "./tour/TourLiveView";
import { TOUR_BUTTON, TourSetupView } from "./tour/TourSetupView";
import { defaultTourSetup } from "./tour/tourSetupDefaults";

export interface TourDialogProps {
  tour: PanelTour;
  timers: TimerApi;
  onShowCandidates: () => void;
  onClose: () => void;
}

interface TourBodyProps extends Omit<TourDialogProps, "tour"> {
  tour: PanelTour;
  service: PanelTourService;
}

function TourBody({ tour, service, timers, onShowCandidates, onClose }: TourBodyProps) {
  const state = useService(service.subscribe, service.getState);
  const [problem, setProblem] = useState<string | null>(null);
  const speechAvailable = useMemo(() => service.speechAvailable(), [service]);
  // Windows tracked while the setup is open join it.
  const openWindows = useService(tour.subscribeTracked, tour.trackedWindows);
  const [recordsWindows] = useState(() => tour.recordsWindows());
  // The defaults are read as the setup opens; the setup keeps the user's changes after that.
  const [initial] = useState(() =>
    defaultTourSetup({
      recordsWindows,
      windows: openWindows,
      speechAvailable,
      describeScreens: tour.describeScreens(),
    }),
  );
  const start = (setup: TourSetup) => {
    setProblem(null);
    service.start(setup).catch((error: unknown) => setProblem(errorText(error)));
  };
  const finish = () => {
    setProblem(null);
    service.finish().catch((error: unknown) => setProblem(errorText(error)));
  };
  const leave = (then: () => void) => () => {
    service.reset();
    then();
  };

  switch (state.status) {
    case "idle":
      return (
        <TourSetupView
          initial={initial}
          windows={openWindows}
          recordsWindows={recordsWindows}
          speechAvailable={speechAvailable}
          onDescribeScreens={(on) => tour.setDescribeScreens(on)}
          onStart={start}
          onClose={onClose}
          problem={problem}
        />
      );
    case "recording":
    case "paused":
    case "finishing":
      return <TourLiveView state={state} tour={service} timers={timers} problem={problem} onFinish={finish} />;
    case "finished":
      return state.result ? (
        <TourFinishedView result={state.result} onShowCandidates={leave(onShowCandidates)} onClose={leave(onClose)} />
      ) : null;
    case "error":
      return (
        <div className="flex flex-col gap-2">
          <p className="text-red-300">The tour could not be saved: {state.error}</p>
          <button type="button" className={TOUR_BUTTON} onClick={() => service.reset()}>
            Start over
          </button>
        </div>
      );
  }
}

export function TourDialog(props: TourDialogProps) {
  const { tour } = props;
  const [service, setService] = useState<PanelTourService | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    tour.load().then(
      (loaded) => live && setService(loaded),
      (error: unknown) => live && setFailure(errorText(error)),
    );
    return () => {
      live = false;
    };
  }, [tour]);

  return (
    <section
      role="dialog"
      aria-label="Tailor tour"
      className="flex flex-col gap-2 rounded border border-zinc-700 p-3 text-xs text-zinc-300"
    >
      <h3 className="text-sm font-medium text-zinc-100">Give Tailor a tour</h3>
      {service ? (
        <TourBody {...props} service={service} />
      ) : failure ? (
        <p className="text-red-300">{failure}</p>
      ) : (
        <p className="text-zinc-500">Loading the tour…</p>
      )}
    </section>
  );
}
