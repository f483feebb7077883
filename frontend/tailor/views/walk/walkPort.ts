// What the walkthrough dialog acts through: the candidate walkthrough's operations and the page's
// yes-or-no question it may ask before starting.

import type { CandidateWalkthrough } from "../../walkthrough/candidateWalkthrough";
import type { QuestionView } from "./walkQuestion";

export type WalkOperations = Pick<
  CandidateWalkthrough,
  | "subscribe"
  | "getState"
  | "start"
  | "setMode"
  | "select"
  | "runCurrent"
  | "completeCurrent"
  | "skipCurrent"
  | "redoCurrent"
  | "editStep"
  | "insertStep"
  | "markParameter"
  | "markVerificationPoint"
  | "showMe"
  | "answerQuestion"
  | "confirmPending"
  | "cancelPending"
  | "pause"
  | "resume"
  | "finish"
  | "abort"
  | "dismiss"
>;

export interface PanelWalkthrough {
  walk: WalkOperations;
  question: QuestionView;
}
