import { useState } from "react";
import { useService } from "../../ui/useService";
import type { Routine } from "../../missions/queue/routineService";
import { routineTime } from "../../missions/records/insights";
import type { InsightsServices } from "./insightsServices";
import { useConfirm } from "../../ui/useConfirm";

/** Saved queues: run, queue, delete or schedule each daily. */
export function RoutinesTab({ services, showQueue }: { services: InsightsServices; showQueue: () => void }) {
  const { routines } = services;
  const list = useService(routines.subscribe, () => routines.list());
  return (
    <div className="flex flex-col gap-2 text-xs">
      <p className="text-zinc-400">
        A routine is a saved, reusable queue: macros, skills, and missions that run in order with one click — or on a
        schedule. Build a queue in the Queue section, then “Save as routine”.
      </p>
      {list.map((routine) => (
        <RoutineRow key={routine.id} routine={routine} services={services} showQueue={showQueue} />
      ))}
    </div>
  );
}

function RoutineRow({
  routine,
  services,
  showQueue,
}: {
  routine: Routine;
  services: InsightsServices;
  showQueue: () => void;
}) {
  const [time, setTime] = useState("09:00");
  const [ask, confirmBar] = useConfirm();
  const { routines, schedules } = services;
  return (
    <div className="flex flex-col gap-1 rounded border border-zinc-800 p-2" data-routine={routine.id}>
      <span className="font-semibold text-zinc-100">{routine.name}</span>
      <span className="text-zinc-400">
        {routine.items.length} items · {routine.items.map((item) => item.label).join(" → ")}
      </span>
      <div className="flex flex-wrap items-center gap-2">
        <button
          type="button"
          className="rounded border border-teal-700 px-2"
          onClick={() => {
            routines.run(routine.id);
            showQueue();
          }}
        >
          Run
        </button>
        <button
          type="button"
          className="rounded border border-zinc-700 px-2"
          onClick={() => routines.enqueue(routine.id)}
        >
          Queue
        </button>
        <button
          type="button"
          className="rounded border border-zinc-700 px-2"
          onClick={() => ask(`Delete routine "${routine.name}"?`, () => routines.remove(routine.id))}
        >
          Delete
        </button>
        {schedules && (
          <>
            <input
              aria-label={`Daily time for ${routine.name}`}
              className="w-16 bg-zinc-900 px-1"
              value={time}
              onChange={(e) => setTime(e.target.value)}
            />
            <button
              type="button"
              className="rounded border border-zinc-700 px-2"
              onClick={() => {
                const fixed = routineTime(time);
                setTime(fixed);
                schedules.createFromRoutine(routine, fixed);
              }}
            >
              Schedule daily at
            </button>
          </>
        )}
      </div>
      {confirmBar}
    </div>
  );
}
