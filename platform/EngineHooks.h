// placeholder: EngineHooks
