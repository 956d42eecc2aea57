export { AdoptionPanel } from "./AdoptionPanel";
export { useAdoption } from "./useAdoption";
