// Account-wide settings kept on the service: one fetch shared by every caller, a failed
// fetch forgotten so the next caller tries again.

export type SettingsMap = Record<string, string>;

export interface SettingsService {
  getSettings(): Promise<SettingsMap>;
  putSetting(key: string, value: string): Promise<unknown>;
}

export class AccountSettings {
  readonly #service: SettingsService;
  #shared: Promise<SettingsMap> | null = null;

  constructor(service: SettingsService) {
    this.#service = service;
  }

  #share(result: Promise<SettingsMap>): Promise<SettingsMap> {
    this.#shared = result;
    result.catch(() => {
      if (this.#shared === result) this.#shared = null;
    });
    return result;
  }

  load(): Promise<SettingsMap> {
    return this.#shared ?? this.#share(this.#service.getSettings());
  }

  reload(): Promise<SettingsMap> {
    this.#shared = null;
    return this.load();
  }

  async save(key: string, value: string): Promise<void> {
    await this.#service.putSetting(key, value);
    const shared = this.#shared;
    if (shared) this.#share(shared.then((settings) => ({ ...settings, [key]: value })));
  }
}
