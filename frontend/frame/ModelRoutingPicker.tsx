import { useState } from "react";
import {
  type LocalModelCheck,
  buildModelCatalogue,
  compatCatalogueRows,
  withLocalAvailability,
} from "../models/modelCatalogue";
import { OverridePicker } from "../models/views/OverridePicker";
import type { ProviderFlags } from "../models/views/pickerModel";
import { errorText } from "../common/errorText";
import { useService } from "../ui/useService";
import { providerReadiness, readinessByProvider } from "./frameModel";
import type { FrameServices } from "./frameServices";

/** The header's one-model override over the routed models of the three tasks. */
export function ModelRoutingPicker({
  settings,
  runtime,
  hasWebGpu,
  localModelUnavailable,
  onOpenSettings,
}: {
  settings: FrameServices["settings"];
  runtime: FrameServices["runtimeStatus"];
  hasWebGpu: () => boolean;
  localModelUnavailable: LocalModelCheck;
  onOpenSettings: () => void;
}) {
  const record = useService(settings.subscribe, () => settings.getSettings());
  const status = useService(runtime.subscribe, runtime.getSnapshot);
  const [error, setError] = useState<string | null>(null);
  const readiness = providerReadiness(record, { webgpu: hasWebGpu(), runtimeHealth: status.health });
  const ready: ProviderFlags = readinessByProvider(readiness);
  const verified: ProviderFlags = status.unauthorized ? { corvanthe: false } : {};
  const models = withLocalAvailability(
    buildModelCatalogue(status.modes, compatCatalogueRows(record.openAiCompatible)),
    localModelUnavailable,
  );
  return (
    <div>
      <OverridePicker
        override={record.modelRouting.override}
        routing={record.modelRouting}
        models={models}
        ready={ready}
        verified={verified}
        onOpenSettings={onOpenSettings}
        onChange={(model) => {
          setError(null);
          settings.setModelOverride(model).catch((failure: unknown) => setError(errorText(failure)));
        }}
      />
      {error && <p className="px-3 pb-2 text-xs text-red-400">{error}</p>}
    </div>
  );
}
