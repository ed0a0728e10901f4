int dummy_testdrv;
